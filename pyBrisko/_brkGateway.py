# What the order and quote wrappers share: loading the native library that lies
# beside them, stopping their adapters when the script ends, and the check of
# arguments that must fit a C int.
#
# Kept free of syntax newer than Python 3.6: the Linux build targets 3.6.
import atexit
import ctypes
import os
import platform
import sys


def load_library(wrapper_name, before=""):
    # Announces the platform (after `before`) and the library's path under the wrapper's
    # name, then loads it. On a platform without a build of the library nothing is printed
    # and None is returned.
    folder = os.path.dirname(__file__)
    system = platform.system()
    if system == "Windows":
        print(before + "----- " + wrapper_name + " detect : Windows platform -----")
        path = folder + ("\\pyBriskoAPI_64.dll" if sys.maxsize > 4294967296 else "\\pyBriskoAPI.dll")
    elif system == "Linux":
        print(before + "----- " + wrapper_name + " detect : Linux platform -----")
        path = folder + "/pyBriskoAPI_64.so"
    else:
        return None
    print("Load[" + path + "]")
    return ctypes.cdll.LoadLibrary(path)


def stop_adapters_at_exit(handles, delete):
    # The adapters' event threads are not Python threads: nothing waits for
    # them when the script ends, and an event delivered while the interpreter
    # is being torn down crashes the process. Deleting an adapter stops its
    # thread and waits for the event in progress, which can finish because the
    # call releases the GIL. Runs at exit, before the interpreter is finalized;
    # later calls on the objects find their handles unknown and do nothing.
    def stop():
        while handles:
            delete(handles.pop())

    atexit.register(stop)
    return stop


def c_int_arg(name, value):
    # ctypes refuses a value of another type without naming the parameter, and
    # wraps an int that does not fit a C int without a word: refuse both here,
    # naming the parameter, as the ArgumentError ctypes would raise.
    if not isinstance(value, int):
        raise ctypes.ArgumentError("{0}: expected an int, got {1} {2!r}".format(name, type(value).__name__, value))
    if not -2147483648 <= value <= 2147483647:
        raise ctypes.ArgumentError("{0}: {1} does not fit a 32-bit C int".format(name, value))
    return value
