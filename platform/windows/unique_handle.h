/*
 * Owns one Windows handle, with INVALID_HANDLE_VALUE standing for none; copying is barred so that
 * two objects do not close the same handle.
 */
#pragma once
// A handle closed when it goes out of scope.
#include <windows.h>

namespace tq::fs::windows {

class UniqueHandle {
  public:
    explicit UniqueHandle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    HANDLE get() const { return m_h; }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE; }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (valid())
            ::CloseHandle(m_h);
        m_h = h;
    }
    bool close() {
        const HANDLE h = m_h;
        // Cleared before the close, so the destructor does not close it again even if CloseHandle
        // fails.
        m_h = INVALID_HANDLE_VALUE;
        return ::CloseHandle(h) != 0;
    }

  private:
    HANDLE m_h;
};

} // namespace tq::fs::windows
