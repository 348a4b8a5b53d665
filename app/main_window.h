#pragma once
// The main window: its controls, the application state, and every operation
// of the program as a method. The methods are defined in the folder of their
// subsystem (app, settings, harvest, page).
#include "app/services.h"
#include "core/constants.h"
#include "core/date_time.h"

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
class UpdateTimer;
}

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
    tq::UpdateTimer* Timer1;

    // Application state. Texts are 8-bit strings passed through unchanged.
    std::array<QByteArray, kMaxArr + 1> sImageSrcFolder;
    std::array<QByteArray, kMaxArr + 1> sDestCoreFileName;
    std::array<TDateTime, kMaxArr + 1> dtDateStamp{};
    std::array<QByteArray, kMaxArr + 1> sImageLabel;
    QByteArray sTmp;
    QByteArray sTmp2;
    QByteArray sWhereOldFilesGo;
    QByteArray sDataRoot;
    QByteArray sPathToExeFolder;
    QByteArray sPathAndNameForCreatedHtml;
    QByteArray sPathForCreatedHtml;
    bool boTmp{false};
    bool boHadIniFileAlready{false};
    QByteArray sSubfolderForScratchCopiesOfImages;
    std::uint8_t bImagesToProcess{0};
    std::int32_t iMinPerUpdate{0};

    // The page text as composed by FillMemo: the memo shows it, SaveMemo
    // writes it, so bytes that are not UTF-8 reach the file unchanged.
    QByteArrayList pageLines;

    // Operations.
    void buDoItClick();
    void buQuitClick();
    void Button1Click();
    void eMinsPerUpdateExit();
    void FormActivate();
    void FormCreate();
    void FormDestroy();
    void Timer1Timer();
    void DoIt();
    void CopyFiles(std::uint8_t bHowMany);
    void FillMemo();
    void PreliminaryInits();
    void SaveMemo();
    void PostMsg(const QString& sMsg);
    void UpdateTimerInterval(std::int32_t iMins);
    void ProcessIniFile();
    static QByteArray sTwoDigitNumber(std::uint8_t bWhat);

  protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void guarded(void (TQM57f1::*handler)());
    tq::Services& m_services;
    QPointer<TQM57MsgsF1> m_messages; // cleared when that window goes first
};
