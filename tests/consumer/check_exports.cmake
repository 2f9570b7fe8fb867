execute_process(COMMAND nm -DC --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
foreach(wanted " vantorix_sdkVersionNumber\n" " vantorix_sdkVersionString\n"
    " vantorix::VantorixSDK::sharedInstance()\n" " vantorix::VantorixSDK::flushEvents("
    " vantorix::_authToken" " vantorix::_startedEventThread\n" " vantorix::_recordingStartedAt\n")
  string(FIND "${symbols}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not exported: ${wanted}")
  endif()
endforeach()
# Classes of the kit's own other than the facade.
string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] (vantorix::platform::|vantorix::(UploadWorker|EventStream|LoginView|OverlayView|Watermark|Validation))[^\n]*" leaked "${symbols}")
if(leaked)
  list(JOIN leaked "\n" shown)
  message(FATAL_ERROR "exported but internal:\n${shown}")
endif()
