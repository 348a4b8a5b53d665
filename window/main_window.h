#pragma once
// The main window: its controls and the program's operations as methods that
// wire the engine to them. Updates run on the engine's worker thread.
#include "harvest/harvest.h"
#include "publish/remote_publishing.h"
#include "settings/load_settings.h"
#include "window/services.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TQM57MsgsF1;
namespace tq {
class UpdateLoop;
class UpdateRunner;
class UpdateTimer;
struct UpdateResult;
} // namespace tq

class TQM57f1 : public QWidget {
    Q_OBJECT
  public:
    // Builds the controls and runs FormCreate; the Messages window comes later.
    explicit TQM57f1(tq::Services& services, QWidget* parent = nullptr);
    // Runs FormDestroy.
    ~TQM57f1() override;

    void setMessagesWindow(TQM57MsgsF1* messages);

    // Controls.
    QPushButton* buDoIt;
    QPushButton* buQuit;
    QPlainTextEdit* meBuildTextFile;
    QLabel* laCredits;
    QPushButton* Button1;
    QLabel* laHappensAnyway;
    QLineEdit* eMinsPerUpdate;
    QLabel* laTxtMinsPerUpdate;
    tq::UpdateLoop* loop;      // the timer, the arrivals and the updates they ask for
    tq::UpdateTimer* Timer1;   // the loop's
    tq::UpdateRunner* updates; // the loop's

    // Application state. Texts are 8-bit strings passed through unchanged.
    QByteArray sPathToExeFolder;
    tq::Settings settings; // minutes as typed into the box, streams in use
    tq::UpdateState state; // stamps of the pictures shown, the current folder

    // The page text of the last update: the memo shows it, as saved, so
    // bytes that are not UTF-8 reach the file unchanged.
    QByteArrayList pageLines;

    // Operations.
    void buDoItClick();
    void buQuitClick();
    void Button1Click();
    void eMinsPerUpdateExit();
    void FormActivate();
    void FormCreate();
    void FormDestroy();
    void DoIt();
    void PreliminaryInits();
    void PostMsg(const QString& sMsg);
    void UpdateTimerInterval(std::int32_t iMins);
    void ProcessIniFile();

  protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void guarded(void (TQM57f1::*handler)());
    void updateFinished(const tq::UpdateResult& result);
    // PostMsg from the update's thread: the line is stamped at once, shown soon.
    void postFromUpdate(const QString& sMsg);
    tq::Services& m_services;
    bool m_reportOpen{false};
    // Where the focus went when "Do It NOW" was disabled under it, so that
    // it comes back there rather than stay on Quit, which Space would press.
    QPointer<QWidget> m_focusLeftDoIt;
    QPointer<TQM57MsgsF1> m_messages; // cleared when that window goes first
    // Lines posted before the Messages window exists (what is wrong with the
    // settings): shown once that window is first reset, not lost.
    QStringList m_startupLines;
    // Fed by the updates; its lines reach the Messages window.
    std::shared_ptr<tq::RemotePublishing> m_publishing;
};
