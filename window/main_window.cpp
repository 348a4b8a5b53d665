/*
 * Builds the main window's controls by hand at fixed positions and ties them to an update loop
 * that makes the web page off the GUI thread. The loop calls back into the window for a job with
 * its own copies of the settings and state, for a context that carries messages back, and for
 * showing texts. Its signals then drive the button, the results and the end of the program.
 * Handlers run through a guard that turns an escaping error into a report. Construction order
 * matters: controls, loop and connections must exist before FormCreate fills the box and starts
 * the loop.
 */
#include "window/main_window.h"
#include "core/date_texts.h"
#include "core/numbers.h"
#include "core/update_context.h"
#include "engine/update_loop.h"
#include "platform/update_timer.h"
#include "window/error_report.h"
#include "window/messages_window.h"

#include <memory>
#include <utility>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

TQM57f1::TQM57f1(tq::Services& services, QWidget* parent) : QWidget(parent), m_services(services) {
    resize(569, 299);
    auto place = [this](QWidget* w, int left, int top, int width, int height) {
        w->setParent(this);
        w->setGeometry(left, top, width, height);
    };
    buDoIt = new QPushButton(QStringLiteral("Do It NOW"));
    place(buDoIt, 24, 8, 96, 25);
    buQuit = new QPushButton(QStringLiteral("Quit"));
    place(buQuit, 360, 8, 43, 25);
    meBuildTextFile = new QPlainTextEdit;
    meBuildTextFile->setLineWrapMode(QPlainTextEdit::NoWrap);
    meBuildTextFile->setTabChangesFocus(true);
    place(meBuildTextFile, 16, 64, 536, 224);
    laCredits = new QLabel(QStringLiteral("Tilequay: the latest camera pictures, one web page."));
    place(laCredits, 16, 40, 344, 16);
    Button1 = new QPushButton(QStringLiteral("Button1"));
    place(Button1, 408, 8, 48, 25);
    laHappensAnyway = new QLabel(QStringLiteral("<< (happens anyway, eventually, on cycle)"));
    laHappensAnyway->setTextFormat(Qt::PlainText);
    place(laHappensAnyway, 128, 12, 226, 16);
    eMinsPerUpdate = new QLineEdit;
    place(eMinsPerUpdate, 360, 33, 56, 23);
    laTxtMinsPerUpdate = new QLabel(QStringLiteral("Minutes per update"));
    place(laTxtMinsPerUpdate, 424, 36, 104, 16);
    loop = new tq::UpdateLoop(
        [this] {
            tq::RemotePublishing::follow(m_publishing, settings.remote,
                                         [this](const QString& msg) { postFromUpdate(msg); });
            // A snapshot: the window may change its own copy meanwhile.
            return [settings = settings, state = state, regional = m_services.regional,
                    publishing = m_publishing](tq::UpdateContext& ctx) {
                tq::UpdateResult result = tq::runUpdate(settings, state, regional, ctx);
                // The captured shared_ptr keeps this publisher alive for the whole job, even if
                // the window's own pointer is changed meanwhile.
                if (publishing)
                    publishing->afterUpdate(settings, result);
                return result;
            };
        },
        [this] {
            // Messages from a running update go through postFromUpdate, which queues them to the
            // GUI thread; PostMsg touches the widgets directly and must not be called from the
            // worker.
            return std::make_unique<tq::UpdateContext>(
                m_services.clock, [this](const QString& msg) { postFromUpdate(msg); });
        },
        m_services.clock, [this](const QString& msg) { PostMsg(msg); },
        [this](const QString& msg) { m_services.gui.showMessage(msg); }, this);
    Timer1 = &loop->timer();
    updates = &loop->runner();
    // The labels keep their designed sizes; the font shrinks until the text fits.
    for (QLabel* label : {laCredits, laHappensAnyway, laTxtMinsPerUpdate}) {
        // Sizes are tried from the current one down to 8 pixels, and the first that fits wins. A
        // text too wide even at 8 keeps 8 and is cut off; a font of 7 or less is left alone.
        QFont f = label->font();
        for (int px = QFontInfo(f).pixelSize(); px > 7; --px) {
            f.setPixelSize(px);
            if (QFontMetrics(f).horizontalAdvance(label->text()) <= label->width())
                break;
        }
        label->setFont(f);
    }

    setTabOrder(buDoIt, buQuit);
    setTabOrder(buQuit, meBuildTextFile);
    setTabOrder(meBuildTextFile, Button1);
    setTabOrder(Button1, eMinsPerUpdate);

    connect(buDoIt, &QPushButton::clicked, this, [this] { guarded(&TQM57f1::buDoItClick); });
    connect(buQuit, &QPushButton::clicked, this, [this] { guarded(&TQM57f1::buQuitClick); });
    connect(Button1, &QPushButton::clicked, this, [this] { guarded(&TQM57f1::Button1Click); });
    connect(loop, &tq::UpdateLoop::started, this, [this] {
        // Must be read before the button is disabled, because Qt then moves the focus on; the
        // second focusWidget() call gives the widget that received it.
        const bool hadFocus = focusWidget() == buDoIt;
        buDoIt->setEnabled(false);
        m_focusLeftDoIt = hadFocus ? focusWidget() : nullptr;
    });
    connect(loop, &tq::UpdateLoop::finished, this, &TQM57f1::updateFinished);
    connect(loop, &tq::UpdateLoop::idle, this, [this] {
        buDoIt->setEnabled(true);
        // Unless the user has put it somewhere else meanwhile.
        if (m_focusLeftDoIt && focusWidget() == m_focusLeftDoIt)
            buDoIt->setFocus(Qt::OtherFocusReason);
        m_focusLeftDoIt = nullptr;
    });
    // The application quits only here, once the loop reports that it has stopped, and not when the
    // window closes.
    connect(loop, &tq::UpdateLoop::stopped, this, [] { QCoreApplication::quit(); });
    eMinsPerUpdate->installEventFilter(this);

    if (!tq::runGuarded(m_services.gui, [this] { FormCreate(); })) {
        // The state is incomplete: end as after a first run, with no update
        // and without writing over a settings file that could not be read.
        settings.hadIniFileAlready = false;
        m_services.gui.requestTerminate();
    }
}

// Lines kept so far are not shown here; they wait for the next FormActivate.
void TQM57f1::setMessagesWindow(TQM57MsgsF1* messages) {
    m_messages = messages;
}

// Deleting the loop by hand is fine although this window is its parent: a QObject takes itself off
// its parent's list. The child controls still exist while FormDestroy runs, since QWidget's
// destructor deletes them later.
TQM57f1::~TQM57f1() {
    // A running update posts to this window: it ends before the window does,
    // and so does publishing (cut short where it waits on the remote).
    delete loop;
    m_publishing.reset();
    tq::runGuarded(m_services.gui, [this] { FormDestroy(); });
}

// Exceptions must not travel through Qt's event dispatch, so each handler is called inside
// runGuarded.
void TQM57f1::guarded(void (TQM57f1::*handler)()) {
    tq::runGuarded(m_services.gui, [this, handler] { (this->*handler)(); });
}

bool TQM57f1::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        guarded(&TQM57f1::FormActivate);
    return QWidget::event(e);
}

bool TQM57f1::eventFilter(QObject* watched, QEvent* e) {
    if (watched == eMinsPerUpdate && e->type() == QEvent::FocusOut) {
        // Switching to another window keeps the focus in the box.
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        // Moving to another control, by Tab for instance, does take the typed minutes. The event
        // is passed on in either case, so the box still handles its own loss of focus.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            guarded(&TQM57f1::eMinsPerUpdateExit);
    }
    return QWidget::eventFilter(watched, e);
}

void TQM57f1::closeEvent(QCloseEvent* e) {
    // The main window ends the application, even with Messages still open.
    // The windows go at once; a running update is let finish first.
    e->accept();
    if (m_messages)
        m_messages->hide();
    loop->stop();
}

void TQM57f1::FormCreate() {
    setWindowTitle(QStringLiteral("QM57- Tilequay, version ") + QLatin1String(ver));
    m_services.gui.setApplicationTitle(QStringLiteral("QM57"));
    PreliminaryInits();
    ProcessIniFile();
    pageLines.clear();
    meBuildTextFile->setPlainText(
        QStringLiteral("Welcome. Will shortly start repeatedly re-making web-pages."));
    eMinsPerUpdate->setText(QString::number(settings.values.minutes));
    // Comes after the box is filled and before the loop starts: a value out of range is replaced
    // by the default in both the settings and the box, and start then gets the corrected settings.
    UpdateTimerInterval(settings.values.minutes);
    loop->start(settings, state.currentFolder);
}

void TQM57f1::PreliminaryInits() {
    const QByteArray exe = m_services.gui.executablePath().toUtf8();
    // Whichever separator comes last ends the folder, and it is kept: "/opt/tq/prog" has it at 7,
    // so the first 8 bytes, "/opt/tq/", remain. With no separator both searches give -1 and the
    // folder is empty.
    const qsizetype cut = std::max(exe.lastIndexOf('/'), exe.lastIndexOf('\\'));
    sPathToExeFolder = exe.left(cut + 1);
    if (!sPathToExeFolder.isEmpty() && !sPathToExeFolder.endsWith('/') &&
        !sPathToExeFolder.endsWith('\\'))
        sPathToExeFolder += '\\';
}

void TQM57f1::FormActivate() {
    if (!m_messages)
        return;
    // This happens at every activation, so lines shown earlier are wiped each time the user
    // returns to this window.
    m_messages->clearLines();
    m_messages->addLineAtBottom(
        QStringLiteral("Welcome to QM57- Tilequay (made by the Tilequay developers)"));
    // Inserting each at the top leaves the newest first: kept lines A, B end up as B, A, welcome.
    // The exchange empties the list, so a later activation does not repeat them.
    for (const QString& line : std::exchange(m_startupLines, {}))
        m_messages->insertLineAtTop(line);
    m_messages->move(x(), y() + height() + 40);
    m_messages->resize(width(), 80);
}

void TQM57f1::buQuitClick() {
    // Goes through closeEvent, so the button and the window's own close box end the program the
    // same way.
    close();
}

void TQM57f1::Button1Click() {}

void TQM57f1::PostMsg(const QString& sMsg) {
    const TDateTime now = tq::dateTimeFromLocalSeconds(m_services.clock.nowLocal());
    const QString line = tq::messageLine(now, sMsg, m_services.regional);
    if (!m_messages) {
        // When the list is full the new line is dropped and the earliest ones stay, the reverse of
        // the Messages window, which drops its oldest.
        if (m_startupLines.size() < TQM57MsgsF1::kMostLines)
            m_startupLines << line;
        return;
    }
    m_messages->insertLineAtTop(line);
}
