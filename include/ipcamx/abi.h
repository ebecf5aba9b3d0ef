// How the tables of these interfaces are laid out.
//
// On Windows the host and the maker's libraries come from the platform
// vendor's compiler. It gives a virtual destructor ONE table entry, a
// "scalar deleting destructor" (thiscall, one unsigned flags argument,
// returns the object), where GCC and MinGW give it two. So on WIN32 an
// interface whose table starts with a destructor declares that entry as an
// ordinary operation, and every compiler, MinGW included, builds the host's
// table. Member operations there are thiscall, and no two operations of one
// table share a name (that compiler groups overloads in its table).
// Elsewhere a virtual destructor keeps the platform's usual layout.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define IPCAMX_VENDOR_TABLES 1
#define IPCAMX_THISCALL __thiscall
#else
#define IPCAMX_VENDOR_TABLES 0
#define IPCAMX_THISCALL
#endif

// Closes an interface whose destructor entry is declared by hand: its real
// destructor is not for deleting through (the entry is).
#if IPCAMX_VENDOR_TABLES
#define IPCAMX_TABLE_DESTRUCTOR_ONLY(Class) \
 protected:                                 \
  ~Class() = default
#else
#define IPCAMX_TABLE_DESTRUCTOR_ONLY(Class) static_assert(true)
#endif

namespace ipcamx {

// Bit 0 of the destructor entry's flags: free the memory after destroying.
constexpr uint32_t kDeleteAfterDestroy = 1;

// Base of a class that implements `Interface`: on WIN32 it fills the
// destructor entry so that a call through it destroys the whole `Derived`
// object (and frees it when asked); elsewhere the interface's virtual
// destructor does that already.
template <class Interface, class Derived>
class TableDestructor : public Interface {
 public:
#if IPCAMX_VENDOR_TABLES
  void* IPCAMX_THISCALL ScalarDeletingDestructor(uint32_t flags) override {
    Derived* self = static_cast<Derived*>(this);
    self->~Derived();
    if ((flags & kDeleteAfterDestroy) != 0) {
      ::operator delete(static_cast<void*>(self));
    }
    return self;
  }
#endif

 protected:
  TableDestructor() = default;
  ~TableDestructor() = default;
};

}  // namespace ipcamx
