// The Python module kalvosh: the check and the number texts for CPython 3.8 and later, one build
// for all of them (the limited API of 3.8, the stable ABI abi3), on the C interface
// (kalvosh/kalvosh.h) alone.
//
// Subjects and modes are bytes-like objects, read where they lie (bytes directly, any other
// through the buffer protocol): nothing is copied. A str is refused with a TypeError, since the
// check counts bytes and its positions are byte positions, which a str's characters are not.
// Subjects of kUnlockedFrom bytes or more are checked with the interpreter's lock released, so
// that other threads run meanwhile; for shorter ones releasing it would cost more than the
// check.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <errno.h>
#include <kalvosh/kalvosh.h>
#include <limits.h>
#include <stdlib.h>

#if defined(Py_LIMITED_API) && Py_LIMITED_API + 0 < 0x030B0000
// The buffer protocol joined the limited API in 3.11 as it had stood since 3.3: this struct and
// the two calls below, which every CPython 3 exports. A build for 3.8 declares them itself, as
// 3.11 declares them.
typedef struct {
  void *buf;
  PyObject *obj;
  Py_ssize_t len;
  Py_ssize_t itemsize;
  int readonly;
  int ndim;
  char *format;
  Py_ssize_t *shape;
  Py_ssize_t *strides;
  Py_ssize_t *suboffsets;
  void *internal;
} Py_buffer;
PyAPI_FUNC(int) PyObject_GetBuffer(PyObject *exporter, Py_buffer *view, int flags);
PyAPI_FUNC(void) PyBuffer_Release(Py_buffer *view);
#define PyBUF_SIMPLE 0
#endif

// From this length on a subject is checked without the interpreter's lock (see above).
#define kUnlockedFrom ((Py_ssize_t)16384)

// A subject or a mode as the C interface takes it: where its bytes lie and how many there are,
// and the buffer view that keeps them there, when one was needed.
typedef struct {
  const char *data;
  Py_ssize_t length;
  Py_buffer view;
  int viewed;
} Text;

// The type's name of `object`, for messages.
static PyObject *TypeName(PyObject *object) {
  return PyObject_GetAttrString((PyObject *)Py_TYPE(object), "__name__");
}

// `object` as a Text, or -1 with a TypeError that names the argument (`what`).
static int GetText(PyObject *object, const char *what, Text *text) {
  text->viewed = 0;
  if (PyBytes_Check(object)) {
    char *data = NULL;
    if (PyBytes_AsStringAndSize(object, &data, &text->length) < 0) return -1;
    text->data = data;
    return 0;
  }
  if (PyUnicode_Check(object)) {
    PyErr_Format(PyExc_TypeError,
                 "%s must be a bytes-like object, not 'str': encode it first "
                 "(s.encode('ascii'), or the encoding whose bytes are meant)",
                 what);
    return -1;
  }
  if (PyObject_GetBuffer(object, &text->view, PyBUF_SIMPLE) < 0) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyObject *name = TypeName(object);
      PyErr_Clear();
      if (name != NULL) {
        PyErr_Format(PyExc_TypeError, "%s must be a bytes-like object, not '%U'", what, name);
        Py_DECREF(name);
      }
    }
    return -1;
  }
  text->viewed = 1;
  text->data = (const char *)text->view.buf;
  text->length = text->view.len;
  return 0;
}

static void ReleaseText(Text *text) {
  if (text->viewed) PyBuffer_Release(&text->view);
  text->viewed = 0;
}

// Arguments of a METH_VARARGS call: exactly `count` positional ones.
static int TakeArguments(PyObject *arguments, const char *name, Py_ssize_t count) {
  const Py_ssize_t given = PyTuple_Size(arguments);
  if (given == count) return 0;
  if (given >= 0) {
    PyErr_Format(PyExc_TypeError, "%s() takes exactly %zd arguments (%zd given)", name, count,
                 given);
  }
  return -1;
}

// kalvosh_first_disallowed and kalvosh_compiled_first_disallowed, with the interpreter's lock
// released for a long subject.
static size_t FirstDisallowed(const Text *subject, const Text *mode) {
  size_t at = 0;
  if (subject->length < kUnlockedFrom) {
    return kalvosh_first_disallowed(subject->data, (size_t)subject->length, mode->data,
                                    (size_t)mode->length);
  }
  Py_BEGIN_ALLOW_THREADS;
  at = kalvosh_first_disallowed(subject->data, (size_t)subject->length, mode->data,
                                (size_t)mode->length);
  Py_END_ALLOW_THREADS;
  return at;
}

static size_t FirstDisallowedCompiled(const Text *subject, const kalvosh_compiled_mode *compiled) {
  size_t at = 0;
  if (subject->length < kUnlockedFrom) {
    return kalvosh_compiled_first_disallowed(compiled, subject->data, (size_t)subject->length);
  }
  Py_BEGIN_ALLOW_THREADS;
  at = kalvosh_compiled_first_disallowed(compiled, subject->data, (size_t)subject->length);
  Py_END_ALLOW_THREADS;
  return at;
}

// check and first_disallowed of the module: `truth` for check's -1 or 0.
static PyObject *CheckCall(PyObject *arguments, const char *name, int truth) {
  Text subject, mode;
  size_t at = 0;
  if (TakeArguments(arguments, name, 2) < 0) return NULL;
  if (GetText(PyTuple_GetItem(arguments, 0), "subject", &subject) < 0) return NULL;
  if (GetText(PyTuple_GetItem(arguments, 1), "mode", &mode) < 0) {
    ReleaseText(&subject);
    return NULL;
  }
  at = FirstDisallowed(&subject, &mode);
  ReleaseText(&mode);
  ReleaseText(&subject);
  if (truth) return PyLong_FromLong(at == 0 ? -1 : 0);
  return PyLong_FromSize_t(at);
}

static PyObject *Check(PyObject *module, PyObject *arguments) {
  (void)module;
  return CheckCall(arguments, "check", 1);
}

static PyObject *FirstDisallowedCall(PyObject *module, PyObject *arguments) {
  (void)module;
  return CheckCall(arguments, "first_disallowed", 0);
}

// --- number_text -------------------------------------------------------------------------------

// An int as the nearest long double (ties to even), or -1 with an OverflowError beyond the
// long double's range. Up to 64 bits it is exact; a larger one goes through its hexadecimal
// text, which strtold rounds correctly.
static int LongDoubleOfInt(PyObject *value, long double *out) {
  int overflow = 0;
  const long long small = PyLong_AsLongLongAndOverflow(value, &overflow);
  PyObject *hex = NULL;
  PyObject *ascii = NULL;
  const char *text = NULL;
  char *end = NULL;
  if (overflow == 0) {
    if (small == -1 && PyErr_Occurred()) return -1;
    *out = (long double)small;
    return 0;
  }
  hex = PyNumber_ToBase(value, 16);
  if (hex == NULL) return -1;
  ascii = PyUnicode_AsASCIIString(hex);
  Py_DECREF(hex);
  if (ascii == NULL) return -1;
  text = PyBytes_AsString(ascii);
  errno = 0;
  *out = strtold(text, &end);
  if (errno == ERANGE || *end != '\0') {
    Py_DECREF(ascii);
    PyErr_SetString(PyExc_OverflowError, "int too large for a number text");
    return -1;
  }
  Py_DECREF(ascii);
  return 0;
}

// A digit count as an int: below INT_MIN and above INT_MAX it is clamped, which changes no text
// (a count below 1 is taken as 1, and every count from 4967 on gives the same text).
static int DigitCount(PyObject *object, int *digits) {
  PyObject *index = PyNumber_Index(object);
  int overflow = 0;
  long count = 0;
  if (index == NULL) return -1;
  count = PyLong_AsLongAndOverflow(index, &overflow);
  Py_DECREF(index);
  if (count == -1 && PyErr_Occurred()) return -1;
  if (overflow > 0 || count > INT_MAX) {
    *digits = INT_MAX;
  } else if (overflow < 0 || count < INT_MIN) {
    *digits = INT_MIN;
  } else {
    *digits = (int)count;
  }
  return 0;
}

static PyObject *NumberText(PyObject *module, PyObject *arguments) {
  PyObject *value = NULL;
  int digits = 0;
  char area[64];
  char *text = area;
  size_t length = 0;
  PyObject *result = NULL;
  (void)module;
  if (TakeArguments(arguments, "number_text", 2) < 0) return NULL;
  value = PyTuple_GetItem(arguments, 0);
  if (DigitCount(PyTuple_GetItem(arguments, 1), &digits) < 0) return NULL;
  if (PyLong_Check(value)) {
    long double number = 0;
    if (LongDoubleOfInt(value, &number) < 0) return NULL;
    length = kalvosh_number_textl(area, sizeof area, number, digits);
    if (length > sizeof area) {
      text = (char *)PyMem_Malloc(length);
      if (text == NULL) return PyErr_NoMemory();
      kalvosh_number_textl(text, length, number, digits);
    }
  } else {
    const double number = PyFloat_AsDouble(value);
    if (number == -1.0 && PyErr_Occurred()) return NULL;
    length = kalvosh_number_text(area, sizeof area, number, digits);
    if (length > sizeof area) {
      text = (char *)PyMem_Malloc(length);
      if (text == NULL) return PyErr_NoMemory();
      kalvosh_number_text(text, length, number, digits);
    }
  }
  result = PyUnicode_DecodeASCII(text, (Py_ssize_t)length, NULL);
  if (text != area) PyMem_Free(text);
  return result;
}

// --- CompiledMode ------------------------------------------------------------------------------

typedef struct {
  PyObject base;
  kalvosh_compiled_mode compiled;
  PyObject *mode;  // the mode as bytes, for repr
} CompiledMode;

static PyObject *CompiledModeNew(PyTypeObject *type, PyObject *arguments, PyObject *keywords) {
  Text mode;
  CompiledMode *self = NULL;
  if (keywords != NULL && PyDict_Size(keywords) != 0) {
    PyErr_SetString(PyExc_TypeError, "CompiledMode() takes no keyword arguments");
    return NULL;
  }
  if (TakeArguments(arguments, "CompiledMode", 1) < 0) return NULL;
  if (GetText(PyTuple_GetItem(arguments, 0), "mode", &mode) < 0) return NULL;
  self = (CompiledMode *)PyType_GenericAlloc(type, 0);
  if (self != NULL) {
    kalvosh_compile_mode(&self->compiled, mode.data, (size_t)mode.length);
    self->mode = PyBytes_FromStringAndSize(mode.data, mode.length);
    if (self->mode == NULL) Py_CLEAR(self);
  }
  ReleaseText(&mode);
  return (PyObject *)self;
}

static void CompiledModeDealloc(PyObject *object) {
  PyTypeObject *type = Py_TYPE(object);
  Py_CLEAR(((CompiledMode *)object)->mode);
  PyObject_Free(object);
  Py_DECREF(type);
}

static PyObject *CompiledModeRepr(PyObject *object) {
  return PyUnicode_FromFormat("kalvosh.CompiledMode(%R)", ((CompiledMode *)object)->mode);
}

static PyObject *CompiledCall(PyObject *object, PyObject *subject_object, int truth) {
  Text subject;
  size_t at = 0;
  if (GetText(subject_object, "subject", &subject) < 0) return NULL;
  at = FirstDisallowedCompiled(&subject, &((CompiledMode *)object)->compiled);
  ReleaseText(&subject);
  if (truth) return PyLong_FromLong(at == 0 ? -1 : 0);
  return PyLong_FromSize_t(at);
}

static PyObject *CompiledCheck(PyObject *object, PyObject *subject) {
  return CompiledCall(object, subject, 1);
}

static PyObject *CompiledFirstDisallowed(PyObject *object, PyObject *subject) {
  return CompiledCall(object, subject, 0);
}

static PyObject *CompiledModeGetMode(PyObject *object, void *closure) {
  PyObject *mode = ((CompiledMode *)object)->mode;
  (void)closure;
  Py_INCREF(mode);
  return mode;
}

static PyMethodDef kCompiledModeMethods[] = {
    {"check", CompiledCheck, METH_O,
     "check($self, subject, /)\n--\n\n"
     "-1 when every byte of subject is allowed by this mode, 0 otherwise: check(subject, mode)\n"
     "with the set built once."},
    {"first_disallowed", CompiledFirstDisallowed, METH_O,
     "first_disallowed($self, subject, /)\n--\n\n"
     "The 1-based position of the first byte of subject that this mode does not allow, or 0:\n"
     "first_disallowed(subject, mode) with the set built once."},
    {NULL, NULL, 0, NULL},
};

static PyGetSetDef kCompiledModeGetters[] = {
    {"mode", CompiledModeGetMode, NULL, "The mode, as bytes.", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyType_Slot kCompiledModeSlots[] = {
    {Py_tp_new, (void *)CompiledModeNew},
    {Py_tp_dealloc, (void *)CompiledModeDealloc},
    {Py_tp_repr, (void *)CompiledModeRepr},
    {Py_tp_methods, kCompiledModeMethods},
    {Py_tp_getset, kCompiledModeGetters},
    {Py_tp_doc,
     (void *)"CompiledMode(mode, /)\n--\n\n"
             "The set of bytes that one mode allows, built once, for checking many subjects\n"
             "against it: its check and first_disallowed give the same answers as the module's\n"
             "with the same mode. mode is a bytes-like object; a str is refused (TypeError)."},
    {0, NULL},
};

static PyType_Spec kCompiledModeSpec = {
    "kalvosh.CompiledMode", (int)sizeof(CompiledMode), 0, Py_TPFLAGS_DEFAULT, kCompiledModeSlots,
};

// --- The module --------------------------------------------------------------------------------

static PyMethodDef kMethods[] = {
    {"check", Check, METH_VARARGS,
     "check($module, subject, mode, /)\n--\n\n"
     "-1 (true) when every byte of subject belongs to the set that mode allows, 0 (false)\n"
     "otherwise; -1 for an empty subject. subject and mode are bytes-like objects (bytes,\n"
     "bytearray, memoryview, array, mmap, ...), read where they lie; a str is refused with a\n"
     "TypeError, as the check counts bytes: encode it first."},
    {"first_disallowed", FirstDisallowedCall, METH_VARARGS,
     "first_disallowed($module, subject, mode, /)\n--\n\n"
     "The 1-based position of the first byte of subject that mode does not allow, or 0 when\n"
     "every byte is allowed; subject and mode as for check()."},
    {"number_text", NumberText, METH_VARARGS,
     "number_text($module, value, digits, /)\n--\n\n"
     "value in the report's number form with at most digits significant digits, as a str:\n"
     "a sign column ('-' or a blank), the number plain or in exponent form, and a blank:\n"
     "number_text(12345678, 7) == ' 1.234568E+7 '. value is a float or an int (an int is\n"
     "taken exactly up to 2**64 and rounded to the 80-bit long double beyond, OverflowError\n"
     "past its range); digits an int, fewer than 1 taken as 1, no text showing more than 18\n"
     "significant digits. Infinities are 'INF' with their sign, a NaN is ' NAN '."},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "kalvosh",
    "The digit-class check KALVOSH and the report's number texts.\n\n"
    "check(subject, mode) is -1 when every byte of subject belongs to the digit set that the\n"
    "first byte of mode selects (D decimal, O octal, H hexadecimal, R Roman, any other byte:\n"
    "decimal with the whole mode as extras), widened by the rest of mode, and 0 otherwise;\n"
    "first_disallowed(subject, mode) gives the 1-based position of the first byte that is not\n"
    "allowed, or 0. CompiledMode(mode) builds a mode's set once for many subjects.\n"
    "number_text(value, digits) writes a number as the report does. Texts are bytes-like\n"
    "objects; a str is refused with a TypeError (encode it first).",
    -1,
    kMethods,
    NULL,
    NULL,
    NULL,
    NULL,
};

PyMODINIT_FUNC PyInit_kalvosh(void) {
  PyObject *module = PyModule_Create(&kModule);
  PyObject *type = NULL;
  if (module == NULL) return NULL;
  if (PyModule_AddStringConstant(module, "__version__", kalvosh_version_string()) < 0) {
    Py_DECREF(module);
    return NULL;
  }
  type = PyType_FromSpec(&kCompiledModeSpec);
  if (type == NULL || PyModule_AddObject(module, "CompiledMode", type) < 0) {
    Py_XDECREF(type);
    Py_DECREF(module);
    return NULL;
  }
  return module;
}
