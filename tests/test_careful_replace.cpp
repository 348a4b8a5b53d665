// The careful replacement's choices, over a site that answers as a system
// would: when a temporary file is made and given the old file's owner and
// mode, when the file is written in place instead, and what each failure
// says. Each system's own steps are driven by the file-system tests.
#include "platform/careful_replace.h"

#include <QStringList>
#include <QTest>

namespace {

// A target as a system would find it; every step it is asked is recorded.
class FakeSite final : public tq::fs::ReplaceSite {
  public:
    // The defaults describe the plain case: a writable file with one name, which accepts a
    // temporary file, its owner and the rename. replace() sets each of these flags again from the
    // row's facts.
    bool there{true}, whole{false}, linked{false}, writable{true}, temporaryMade{true};
    bool inPlaceAllowed{false}, ownerGiven{true}, renamed{true}, heldByAReader{false};
    bool closes{true};
    // Steps are noted in the order they are asked. The questions, find(), checkWritable() and
    // closeTemporary() leave no entry, so a failed close shows only as a list that ends before
    // "rename".
    QStringList steps;

    tq::Status find(const QByteArray&) override { return {}; }
    bool exists() const override { return there; }
    bool replacedWhole() const override { return whole; }
    bool linkedElsewhere() const override { return linked; }
    tq::Status checkWritable() const override {
        return writable ? tq::Status{} : refused("Permission denied");
    }
    tq::Status createTemporary() override {
        // Noted before the answer is given, so a refused step still appears: the "no temporary"
        // rows expect "temporary" in their lists.
        steps << "temporary";
        return temporaryMade ? tq::Status{} : refused("Read-only file system");
    }
    bool inPlaceWhenNoTemporary(const tq::Failure&) const override { return inPlaceAllowed; }
    bool giveOwner() override {
        // The answer is a plain bool, so a refusal carries no reason; the "owner refused" row
        // expects writing in place to follow, not a failure.
        steps << "owner";
        return ownerGiven;
    }
    tq::Status giveMode() override {
        steps << "mode";
        return {};
    }
    void discardTemporary() override { steps << "discard"; }
    tq::Status closeTemporary(bool) override {
        return closes ? tq::Status{} : refused("No space left on device");
    }
    tq::Status renameOver(bool) override {
        steps << "rename";
        return renamed ? tq::Status{} : refused("Access is denied");
    }
    tq::Status openInPlace() override {
        steps << "in place";
        return {};
    }
    tq::Status finishInPlace(bool) override {
        steps << "finish in place";
        return {};
    }
    bool heldByReader(const tq::Failure&) const override { return heldByAReader; }
    tq::Status openTargetToWrite() override {
        steps << "open target";
        return {};
    }
    tq::Status copyTemporaryIntoTarget() override {
        steps << "copy into target";
        return {};
    }

  private:
    // Each refusal carries code 13, which replace() looks for at the end. The message is left
    // empty, so the messages expected in the rows have to come from CarefulReplacement.
    static tq::Failure refused(const char* reason) {
        return tq::Failure{{}, QString::fromLatin1(reason), tq::Why::System, 13};
    }
};

const QString kCreateError = QStringLiteral("Unable to create file \"web/index.html\"");

} // namespace

class TestCarefulReplace : public QObject {
    Q_OBJECT

  private slots:
    void replace_data() {
        // Facts separated by commas with no blank after them, each matched whole by replace(). An
        // empty string keeps the plain case.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("message"); // of the failure; empty: replaced
        QTest::addColumn<QString>("reason");
        const auto row = [](const char* tag, const char* target, const QStringList& steps,
                            const QString& message = {}, const QString& reason = {}) {
            QTest::newRow(tag) << QString::fromLatin1(target) << steps << message << reason;
        };
        row("a file of its own", "", {"temporary", "owner", "mode", "rename"});
        row("nothing there yet", "missing", {"temporary", "rename"});
        row("a link, replaced itself", "whole", {"temporary", "rename"});
        // No step at all: the check for writing comes before the temporary file is made.
        row("not writable", "not writable", {}, kCreateError, "Permission denied");
        // Its mode and owner may be anyone's: the new file is the program's own.
        row("other names", "linked", {"temporary", "rename"});
        // The site's own words stay at the end of the reason, after the explanation of why the
        // file was not simply written in place.
        row("other names, no file can be made beside it", "linked,no temporary", {"temporary"},
            kCreateError,
            "it has other names (hard links), and no new file can be made beside it: Read-only "
            "file system");
        row("no file can be made beside it", "no temporary", {"temporary"}, kCreateError,
            "Read-only file system");
        row("no file beside it, but the file may be written", "no temporary,in place allowed",
            {"temporary", "in place", "finish in place"});
        // Once the owner is refused the mode is not tried, and the temporary file is discarded
        // before the old one is opened.
        row("its owner cannot be given", "owner refused",
            {"temporary", "owner", "discard", "in place", "finish in place"});
        row("the rename refused", "rename refused", {"temporary", "owner", "mode", "rename"},
            kCreateError, "Access is denied");
        // The temporary file already holds the new content, so after the refused rename it is
        // copied into the target. Without a reader, as in the row above, the refusal stands.
        row("held by a reader", "rename refused,held",
            {"temporary", "owner", "mode", "rename", "open target", "copy into target"});
        // Written in place, its other names would change too.
        row("held by a reader, other names", "rename refused,held,linked", {"temporary", "rename"},
            kCreateError, "Access is denied");
        // With no target there is nothing to copy into, so being held changes nothing.
        row("held by a reader, gone", "rename refused,held,missing", {"temporary", "rename"},
            kCreateError, "Access is denied");
        // Closing comes after owner and mode but before the rename, so a file whose last bytes
        // could not be written does not take the target's place.
        row("the temporary file not closed", "no close", {"temporary", "owner", "mode"},
            QStringLiteral("Stream write error"), "No space left on device");
    }
    void replace() {
        QFETCH(QString, target);
        QFETCH(QStringList, steps);
        QFETCH(QString, message);
        QFETCH(QString, reason);
        const QStringList facts = target.split(u',', Qt::SkipEmptyParts);
        FakeSite site;
        site.there = !facts.contains("missing");
        // A missing target counts as replaced whole too. FakeSite keeps the two flags apart, so
        // the link between them has to be made here.
        site.whole = facts.contains("whole") || !site.there;
        site.linked = facts.contains("linked");
        site.writable = !facts.contains("not writable");
        site.temporaryMade = !facts.contains("no temporary");
        site.inPlaceAllowed = facts.contains("in place allowed");
        site.ownerGiven = !facts.contains("owner refused");
        site.renamed = !facts.contains("rename refused");
        site.heldByAReader = facts.contains("held");
        site.closes = !facts.contains("no close");

        tq::fs::CarefulReplacement out("web/index.html", site);
        tq::Status done = out.open("web/index.html");
        // commit() may follow only a successful open(); done then holds the failure of whichever
        // of the two refused.
        if (done)
            done = out.commit(false);
        // out is still alive here, so anything its destructor might ask of the site is not part of
        // the list.
        QCOMPARE(site.steps, steps);
        QCOMPARE(done.ok(), message.isEmpty());
        if (!done) {
            QCOMPARE(done.failure().message, message);
            QCOMPARE(done.failure().reason, reason);
            QCOMPARE(done.failure().code, 13); // the system's own code, kept
        }
    }
};

QTEST_MAIN(TestCarefulReplace)
#include "test_careful_replace.moc"
