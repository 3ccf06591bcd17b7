// Test helper: libqvxreport.so loaded with dlopen, as a web server loads it, and the types of the
// exports the tests call.
#pragma once

#include <dlfcn.h>

#include "WebReporting/QvxReport.h"

namespace qvx::test {

struct Library {
  void* handle = dlopen(QVX_QVXREPORT_LIB, RTLD_NOW | RTLD_LOCAL);
  ~Library() {
    if (handle != nullptr) dlclose(handle);
  }
  template <typename F>
  F Get(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle, name));
  }
};

using OpenSessionFn = int (*)(const char*, const char*, const char*, int, QvxSession*);
using SessionFn = int (*)(QvxSession);
using TableListFn = int (*)(QvxSession, int, QvxTableCallback);
using CancelFn = int (*)(const char*);

}  // namespace qvx::test
