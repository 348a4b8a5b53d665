#pragma once
#include <QString>

namespace tq {

// What the program needs of the GUI library beyond its widgets; tests replace
// it to answer message boxes and record what they said.
class GuiServices {
  public:
    virtual ~GuiServices() = default;
    // Modal box with one text and OK; timer ticks go on while it is open.
    virtual void showMessage(const QString& text) = 0;
    // The standard error report with OK and Cancel: true when the user chose OK.
    virtual bool showErrorReport(const QString& text) = 0;
    // Ends the process at once, without any clean-up of the program's own.
    virtual void killProgram() = 0;
    virtual QString executablePath() const = 0;

    // A termination request only sets a flag: running code goes on, and the
    // event loop ends at its next turn (or is never entered).
    void requestTerminate();
    bool terminateRequested() const { return m_terminate; }

    void setApplicationTitle(const QString& title);
    QString applicationTitle() const { return m_title; }

  private:
    bool m_terminate{false};
    QString m_title;
};

// The real thing, on Qt Widgets.
class QtGuiServices : public GuiServices {
  public:
    void showMessage(const QString& text) override;
    bool showErrorReport(const QString& text) override;
    void killProgram() override;
    QString executablePath() const override;
};

} // namespace tq
