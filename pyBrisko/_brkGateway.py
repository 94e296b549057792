# What the order and quote wrappers share: loading the native library that lies
# beside them, stopping their adapters when the script ends, and the checks of
# the arguments' kinds: texts, and numbers that must fit a C int or be a finite
# price. What a value means (a market, a side, a symbol) is the library's to judge.
#
# Kept free of syntax newer than Python 3.6: the Linux build targets 3.6.
import atexit
import ctypes
import decimal
import math
import numbers
import operator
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
    try:
        return ctypes.cdll.LoadLibrary(path)
    except OSError as error:
        # The loader's own text ("cannot open shared object file") says nothing of why the file
        # is not there or what to do; the error says both, and stays an OSError.
        raise OSError(load_failure(folder, path, error)) from None


def load_failure(folder, path, error):
    # What a failed load of the gateway library means. The repository's pyBrisko/ folder holds
    # the wrappers' sources and no library (the compiled package, with its library, is built into
    # build/KestoLocal): a script kept in the repository's top folder finds the sources first.
    if os.path.exists(path):
        return "pyBrisko: the gateway library {0} could not be loaded: {1}".format(path, error)
    if os.path.isdir(os.path.join(folder, "native")):
        built = os.path.join(os.path.dirname(os.path.abspath(folder)), "build", "KestoLocal")
        return ("pyBrisko: imported from {0}, the wrappers' source folder, which holds no gateway library "
                "({1} is missing). A script in the folder above it finds these sources before the compiled "
                "package. Keep scripts in a folder of their own and import the compiled package from {2} "
                "(PYTHONPATH={2}; scripts/run.sh or scripts/test.sh builds it).".format(folder, path, built))
    return ("pyBrisko: the gateway library {0} is missing; it must lie in the package folder {1}, "
            "beside the wrappers.".format(path, folder))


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
    # naming the parameter, as the ArgumentError ctypes would raise. Anything
    # integer-like passes (numpy and pandas integers, which scripts take from
    # their tables); a bool is a flag, not a count, and a float is refused
    # rather than cut.
    if isinstance(value, bool):
        raise ctypes.ArgumentError("{0}: expected an int, got bool {1!r}".format(name, value))
    try:
        number = operator.index(value)
    except TypeError:
        raise ctypes.ArgumentError("{0}: expected an int, got {1} {2!r}".format(name, type(value).__name__, value))
    if not -2147483648 <= number <= 2147483647:
        raise ctypes.ArgumentError("{0}: {1} does not fit a 32-bit C int".format(name, number))
    return number


def c_double_arg(name, value):
    # A price: any real number (int, float, numpy and pandas numbers, Decimal),
    # finite, as a float. ctypes would refuse text with "argument 5: TypeError:
    # wrong type", naming neither the parameter nor the value.
    if isinstance(value, bool) or not isinstance(value, (numbers.Real, decimal.Decimal)):
        raise ctypes.ArgumentError("{0}: expected a number, got {1} {2!r}".format(name, type(value).__name__, value))
    number = float(value)
    if not math.isfinite(number):
        raise ctypes.ArgumentError("{0}: {1!r} is not a finite number".format(name, value))
    return number


class TextArgumentError(ctypes.ArgumentError, AttributeError):
    # A text parameter given something that is no text (None, a number, bytes): an
    # ArgumentError naming the parameter, like the numbers' refusals, and still the
    # AttributeError that calling the value's missing encode() raised before.
    pass


def text_arg(name, value):
    # The UTF-8 bytes of a text parameter; what has no encode() is refused by name.
    try:
        encode = value.encode
    except AttributeError:
        raise TextArgumentError("{0}: expected text (str), got {1} {2!r}".format(name, type(value).__name__, value))
    return encode()
