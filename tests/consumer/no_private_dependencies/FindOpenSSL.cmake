# Finds nothing, as on a machine without the package: see cache.cmake.
set(OpenSSL_FOUND FALSE)
