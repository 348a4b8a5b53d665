#pragma once
// How the platform services report failure: a value, never an exception.
// A failure carries why it happened, the system's reason ("Permission denied")
// and, where the caller shows it, the program's own message ("Unable to
// create file ...").
#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace tq {

// Why a file service refused or failed; callers decide on this alone.
enum class Why {
    System,       // the system refused: `code` and `reason` tell what
    BeingWritten, // a writer may still be at work on the picture
    Young,        // written within the quiet time, and likely again soon: looked at once quiet
    NotWhole,     // a picture cut short and left so: an upload given up
    ForeignLink,  // a link the rule for links does not let be followed
};

struct Failure {
    QString message; // the program's text; may be empty
    QString reason;  // the system's reason
    Why why{Why::System};
    // The system's own code, for its reason: errno on POSIX systems,
    // GetLastError() on Windows; 0 if none.
    int code{0};

    // The message, then the reason on its own line.
    QString report() const {
        if (message.isEmpty())
            return reason;
        return reason.isEmpty() ? message : message + u'\n' + reason;
    }
};

template <class T> class [[nodiscard]] Result {
  public:
    Result(T value) : m_v(std::move(value)) {}
    Result(Failure failure) : m_v(std::move(failure)) {}
    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<0>(m_v); }
    T&& value() && { return std::get<0>(std::move(m_v)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }
    const Failure& failure() const { return std::get<1>(m_v); }

  private:
    std::variant<T, Failure> m_v;
};

template <> class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Failure failure) : m_failure(std::move(failure)) {}
    bool ok() const { return !m_failure; }
    explicit operator bool() const { return ok(); }
    const Failure& failure() const { return *m_failure; }

  private:
    std::optional<Failure> m_failure;
};

using Status = Result<void>;

} // namespace tq
