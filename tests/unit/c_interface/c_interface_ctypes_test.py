"""The C interface from Python through ctypes: nothing but the C ABI is needed.

Usage: c_interface_ctypes_test.py LIBRARY
"""
import ctypes
import sys
import threading


class String(ctypes.Structure):
    _fields_ = [("data", ctypes.c_char_p), ("length", ctypes.c_size_t)]


LOG = ctypes.CFUNCTYPE(None, ctypes.c_void_p, String)


class SetupOptions(ctypes.Structure):
    _fields_ = [("service_base_url", String), ("documents_directory", String), ("url_scheme", String),
                ("log", LOG), ("log_user_data", ctypes.c_void_p),
                ("screen_width", ctypes.c_double), ("screen_height", ctypes.c_double),
                ("pixel_scale", ctypes.c_double)]


def text(value):
    data = value.encode("utf-8")
    return String(data, len(data))


def main():
    kit = ctypes.CDLL(sys.argv[1])
    kit.vantorix_version.restype = ctypes.c_double
    kit.vantorix_last_error_message.restype = ctypes.c_char_p
    ok = 0

    assert kit.vantorix_version() >= 1.0
    options = SetupOptions(url_scheme=text("py-game"), screen_width=200, screen_height=100, pixel_scale=3)
    assert kit.vantorix_setup(ctypes.byref(options)) == ok, kit.vantorix_last_error_message()
    assert kit.vantorix_initialise_overlay(String(None, 0)) == ok
    assert kit.vantorix_show_touches() == ok

    consumed = ctypes.c_int(-1)
    assert kit.vantorix_touch(0, ctypes.c_int64(3), ctypes.c_double(50), ctypes.c_double(40),
                              ctypes.byref(consumed)) == ok
    assert consumed.value == 0, "a touch on the game is the game's"
    kit.vantorix_pump()

    width, height = 600, 300
    pixels = (ctypes.c_uint8 * (width * height * 4))()
    changed = ctypes.c_int(-1)
    assert kit.vantorix_render(pixels, width, height, width * 4, ctypes.byref(changed)) == ok
    assert changed.value == 1
    at = (40 * 3 * width + 50 * 3) * 4
    red, green, blue, alpha = pixels[at:at + 4]
    assert abs(alpha - 170) <= 2 and red == green == blue == alpha, (red, green, blue, alpha)
    assert kit.vantorix_render(pixels, width, height, width * 4, ctypes.byref(changed)) == ok
    assert changed.value == 0

    assert kit.vantorix_render(pixels, width, height, 3, ctypes.byref(changed)) == 1
    assert b"stride" in kit.vantorix_last_error_message()

    # A Python thread is not the main thread of the kit.
    wrong_thread = 5
    answers = []
    worker = threading.Thread(target=lambda: answers.append(kit.vantorix_pump()))
    worker.start()
    worker.join()
    assert answers == [wrong_thread], answers
    print("ok")


if __name__ == "__main__":
    main()
