// Strandel's windows on the offscreen platform: the launcher's parameter box and its settings, a
// run from the launcher, the immediate window's keys and history, the busy ring and the stop
// notice, and typed texts run on a real job's engine.
#include "platform/automation/ComponentRegistry.h"
#include "platform/gui/Gui.h"
#include "platform/mailslot/MailSlot.h"
#include "strandel/host/Host.h"
#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/RequestService.h"
#include "strandel/host/RunLog.h"
#include "strandel/runner/JobRunner.h"
#include "strandel/windows/Windows.h"
#include "strandel/windows/frmImmediate.h"
#include "strandel/windows/frmMain.h"
#include "strandel/windows/frmTray.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace strandel::windows;
namespace host = strandel::host;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

} // namespace

class WindowsTest : public QObject {
  Q_OBJECT

  fs::path root_;
  std::string console_;
  std::vector<std::string> boxes_;

private slots:
  void init() {
    host::ResetHost();
    static int serial = 0;
    root_ = fs::temp_directory_path() /
            ("ksw-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("KESTRION_MAILSLOT_DIR", (root_ / "slots").c_str(), 1);
    console_.clear();
    boxes_.clear();
    host::Hooks().makeConsole = [this] {
      return std::make_unique<platform::console::Console>(
          [this](std::string_view t) { console_.append(t); }, false);
    };
    host::Hooks().messageBox = [this](const std::string& text, int, const std::string&) {
      boxes_.push_back(text);
    };
    host::Hooks().tray = nullptr;
    host::OpenLog("");
  }

  void cleanup() {
    host::CloseLog();
    host::ResetHost();
    strandel::runner::SetImmediateWindow(nullptr);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Typing a line break makes the box, the button holder and the window taller by one line, and
  // the box always shows its whole text; deleting it makes all three shorter again.
  void parameterBoxGrowsWithItsText() {
    frmMain w;
    w.show();
    const int box = w.Prm->height(), holder = w.pbHolder->y(), window = w.height();
    QVERIFY(box >= w.Prm->fontMetrics().height());
    QVERIFY(box < 2 * w.Prm->fontMetrics().lineSpacing() + w.BorderAllowance);

    QTest::keyClicks(w.Prm, "a=1");
    QTest::keyClick(w.Prm, Qt::Key_Return);
    QTest::keyClicks(w.Prm, "b=2");
    const int delta = w.Prm->height() - box;
    QVERIFY(delta >= w.Prm->fontMetrics().height());
    QCOMPARE(w.pbHolder->y() - holder, delta);
    QCOMPARE(w.height() - window, delta);
    QCOMPARE(w.Prm->verticalScrollBar()->maximum(), 0);

    // A line too long for the box wraps and grows it as well.
    QTest::keyClick(w.Prm, Qt::Key_Return);
    QTest::keyClicks(w.Prm, QString("c=") + QString(80, 'x') + " " + QString(80, 'y'));
    QVERIFY(w.Prm->height() - box > 3 * delta);
    QCOMPARE(w.Prm->verticalScrollBar()->maximum(), 0);
    QCOMPARE(w.height() - window, w.Prm->height() - box);

    w.Prm->setPlainText("a=1 b=2");
    QCOMPARE(w.Prm->height(), box);
    QCOMPARE(w.pbHolder->y(), holder);
    QCOMPARE(w.height(), window);
  }

  // The first start shows Test.zqo and an empty box; the next start shows what the last one
  // closed with, the line breaks of the parameters included.
  void recentJobAndParametersComeBackOnTheNextStart() {
    int oneLine = 0;
    {
      frmMain first;
      QCOMPARE(first.Job->Value(), QString("Test.zqo"));
      QCOMPARE(first.Prm->toPlainText(), QString());
      oneLine = first.Prm->height();
      first.Job->SetValue("/srv/jobs/weekly.sj");
      first.Prm->setPlainText("ws=/srv/ws\nout=/srv/out\n\"title=Weekly run\"");
      first.show();
      QVERIFY(first.close());
    }
    frmMain next;
    QCOMPARE(next.Job->Value(), QString("/srv/jobs/weekly.sj"));
    QCOMPARE(next.Prm->toPlainText(), QString("ws=/srv/ws\nout=/srv/out\n\"title=Weekly run\""));
    QCOMPARE(next.Prm->toolTip(), next.Prm->toPlainText());
    QVERIFY(next.Prm->height() > 2 * oneLine);
    std::string settings = readFile(root_ / "config" / "Kestrion" / "Settings.ini");
    QVERIFY(settings.find("RecentPrm=ws=/srv/ws\\r\\nout=/srv/out\\r\\n\"title=Weekly run\"\r\n") !=
            std::string::npos);
    // Leaving the box puts its text into its tooltip.
    next.Prm->setPlainText("changed");
    QFocusEvent left(QEvent::FocusOut);
    QCoreApplication::sendEvent(next.Prm, &left);
    QCOMPARE(next.Prm->toolTip(), QString("changed"));
  }

  // The parameters go to the job runner as one command line; while the job runs, Run, Exit,
  // Esc and closing do nothing, the ring turns and waiting window events are handled.
  void runFromTheLauncher() {
    frmMain w;
    w.show();
    w.Job->SetValue("weekly");
    w.Prm->setPlainText("a=1\nb=2\n\"c=x y\"");
    int runs = 0;
    host::Hooks().pumpEvents = platform::gui::PumpEvents;
    host::Hooks().runJob = [&](const std::string& job, const std::vector<std::string>& params) {
      ++runs;
      QCOMPARE(job, std::string("weekly"));
      QCOMPARE(params, (std::vector<std::string>{"a=1", "b=2", "c=x y"}));
      QVERIFY(w.Running());
      QVERIFY(!w.CmdRun->isEnabled());
      QVERIFY(!w.CmdExit->isEnabled());
      QVERIFY(w.ProgressRing1->Tick()->isActive());
      QCOMPARE(w.Out->text(), QString());
      w.CmdRun_Click();
      QTest::keyClick(w.Job->Edit(), Qt::Key_Escape);
      QVERIFY(!w.close());
      QVERIFY(w.isVisible());
      QVERIFY(host::Globals().LogConsole);
      // An event that waits is handled at the job's next log line.
      bool delivered = false;
      QTimer::singleShot(0, &w, [&] { delivered = true; });
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      host::LogLine("step");
      QVERIFY(delivered);
    };
    QTest::keyClick(w.Job->Edit(), Qt::Key_Return);
    QCOMPARE(runs, 1);
    QCOMPARE(w.Out->text(), QString("Finish"));
    QVERIFY(!w.ProgressRing1->Tick()->isActive());
    QVERIFY(!w.ProgressRing1->Image1()->isVisible());
    QVERIFY(w.CmdRun->isEnabled() && w.CmdExit->isEnabled());

    // An error that escapes the runner is logged, and the run still ends with Finish.
    host::Hooks().runJob = [](const std::string&, const std::vector<std::string>&) {
      throw std::runtime_error("engine missing");
    };
    w.CmdRun->click();
    QVERIFY(console_.find("*ERROR* engine missing") != std::string::npos);
    QCOMPARE(w.Out->text(), QString("Finish"));

    // F1 shows the syntax whichever control has the focus; Esc is Exit: log closed, window gone.
    QTest::keyClick(w.Prm, Qt::Key_F1);
    QTest::keyClick(w.CmdExit, Qt::Key_F1);
    QCOMPARE(boxes_.size(), size_t(2));
    QVERIFY(boxes_[0].find("Command line syntax:") == 0);
    QTest::keyClick(w.Prm, Qt::Key_Escape);
    QVERIFY(!w.isVisible());
    QVERIFY(!host::Globals().LogConsole);
  }

  void immediateHistory_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("history");
    QTest::addColumn<bool>("prev");
    QTest::addColumn<bool>("next");
    // Steps: "=text" types into an emptied box; exec is Ctrl+Enter, keep is Alt+Enter; the
    // others are the browsing keys; reopen closes the window and opens it again.
    const QStringList abc{"=a", "exec", "=b", "exec", "=c", "exec"};
    QTest::newRow("back three times") << abc + QStringList{"=draft", "c-up", "c-up", "c-up"}
                                      << "a" << QStringList{"a", "b", "c"} << false << true;
    QTest::newRow("forward twice") << abc + QStringList{"=draft", "c-up", "c-up", "c-up", "c-down",
                                                        "c-down"}
                                   << "c" << QStringList{"a", "b", "c"} << true << true;
    QTest::newRow("forward past the end") << abc + QStringList{"=draft", "c-up", "c-up", "c-up",
                                                               "c-down", "c-down", "c-down"}
                                          << "draft" << QStringList{"a", "b", "c"} << true << false;
    QTest::newRow("shown entry executed unchanged moves to the end")
        << abc + QStringList{"c-up", "c-up", "exec"} << "" << QStringList{"a", "c", "b"} << true
        << false;
    QTest::newRow("shown entry executed after an edit is added")
        << abc + QStringList{"c-up", "c-up", "=b2", "exec"} << ""
        << QStringList{"a", "b", "c", "b2"} << true << false;
    QTest::newRow("alt+enter keeps the text out of the history")
        << QStringList{"=a", "keep"} << "a" << QStringList{} << false << false;
    QTest::newRow("the other browsing keys") << QStringList{"=a", "exec", "=b", "exec", "a-left",
                                                            "c-e", "c-x", "a-right", "a-comma"}
                                             << "b" << QStringList{"a", "b"} << true << true;
    QTest::newRow("alt+period back to the pending text")
        << QStringList{"=a", "exec", "=pending", "a-comma", "a-period"} << "pending"
        << QStringList{"a"} << true << false;
    QTest::newRow("history outlives the window")
        << QStringList{"=a", "exec", "=b", "exec", "reopen"} << "" << QStringList{"a", "b"}
        << true << false;
    QTest::newRow("reopened window browses from the end")
        << QStringList{"=a", "exec", "=b", "exec", "c-up", "reopen", "c-up"} << "b"
        << QStringList{"a", "b"} << true << true;
  }

  void immediateHistory() {
    QFETCH(QStringList, steps);
    frmImmediate w;
    std::vector<std::string> ran;
    w.Run = [&](const std::string& text) { ran.push_back(text); };
    w.show();
    struct Key {
      const char* step;
      Qt::Key key;
      Qt::KeyboardModifiers mods;
    };
    const Key keys[] = {
        {"exec", Qt::Key_Return, Qt::ControlModifier}, {"keep", Qt::Key_Return, Qt::AltModifier},
        {"c-up", Qt::Key_Up, Qt::ControlModifier},     {"c-down", Qt::Key_Down, Qt::ControlModifier},
        {"c-e", Qt::Key_E, Qt::ControlModifier},       {"c-x", Qt::Key_X, Qt::ControlModifier},
        {"a-left", Qt::Key_Left, Qt::AltModifier},     {"a-right", Qt::Key_Right, Qt::AltModifier},
        {"a-comma", Qt::Key_Comma, Qt::AltModifier},   {"a-period", Qt::Key_Period, Qt::AltModifier},
    };
    for (const QString& step : steps) {
      if (step.startsWith('=')) {
        w.txtInput->clear();
        QTest::keyClicks(w.txtInput, step.mid(1));
      } else if (step == "reopen") {
        QVERIFY(w.close());
        w.show();
      } else {
        bool known = false;
        for (const Key& k : keys)
          if (step == k.step) {
            QTest::keyClick(w.txtInput, k.key, k.mods);
            known = true;
          }
        QVERIFY2(known, qPrintable(step));
      }
    }
    QTEST(w.txtInput->toPlainText(), "box");
    QTEST(w.History.History, "history");
    QTEST(w.CmdPrev->isEnabled(), "prev");
    QTEST(w.CmdNext->isEnabled(), "next");
    // No key of the table reaches the text as a character.
    QVERIFY(!w.txtInput->toPlainText().contains('\n'));
  }

  // Tab puts two blanks in place of the selection; Esc closes only an empty input; while a text
  // runs, neither Ctrl+Enter nor closing the window does anything.
  void immediateKeysAndARunningText() {
    frmImmediate w;
    int runs = 0;
    w.Run = [&](const std::string&) {
      ++runs;
      QVERIFY(!w.pbButtonBar->isEnabled());
      QTest::keyClick(w.txtInput, Qt::Key_Return, Qt::ControlModifier);
      QVERIFY(!w.close());
      QTest::keyClick(w.txtInput, Qt::Key_Escape);
      QVERIFY(w.isVisible());
    };
    w.show();
    QTest::keyClicks(w.txtInput, "abcdef");
    QTextCursor c = w.txtInput->textCursor();
    c.setPosition(2);
    c.setPosition(4, QTextCursor::KeepAnchor);
    w.txtInput->setTextCursor(c);
    QTest::keyClick(w.txtInput, Qt::Key_Tab);
    QCOMPARE(w.txtInput->toPlainText(), QString("ab  ef"));
    QCOMPARE(w.txtInput->textCursor().position(), 4);
    QTest::keyClick(w.txtInput, Qt::Key_Escape);
    QVERIFY(w.isVisible());

    QTest::keyClick(w.txtInput, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(runs, 1);
    QVERIFY(w.pbButtonBar->isEnabled());
    QCOMPARE(w.History.History, QStringList{"ab  ef"});
    QVERIFY(console_.find("ab  ef\n") != std::string::npos); // echoed without a time
    QTest::keyClick(w.txtInput, Qt::Key_Escape);
    QVERIFY(!w.isVisible());
  }

  // The window keeps its place and size from one opening to the next, and the launcher follows
  // its top-left corner whenever it is sized.
  void immediatePlacementAndTheLauncher() {
    QWidget launcher;
    launcher.resize(100, 50);
    launcher.show();
    QRect placed;
    {
      frmImmediate w;
      w.Follower = &launcher;
      w.show();
      QCOMPARE(launcher.pos(), w.frameGeometry().topLeft());
      w.setGeometry(40, 60, 420, 330);
      QCOMPARE(launcher.pos(), w.frameGeometry().topLeft());
      QCOMPARE(w.txtInput->geometry(), QRect(0, 0, 420, 330 - w.pbButtonBar->height()));
      QCOMPARE(w.pbButtonBar->geometry().bottom(), 329);
      placed = w.geometry();
      QVERIFY(w.close());
    }
    frmImmediate again;
    again.show();
    QCOMPARE(again.geometry(), placed);
  }

  // The immediate window of a real run: the variables stay bound between texts, output lines
  // become batch commands, and a script error is logged and leaves the text in the box.
  void immediateTextsRunOnTheJobsEngine() {
    strandel::runner::RegisterComponents();
    host::Hooks().runJob = strandel::runner::RunJob;
    QStringList left;
    strandel::runner::SetImmediateWindow([&](const auto& executor) {
      frmImmediate w;
      w.Cuter = executor;
      w.show();
      for (const char* text : {"x = \"abc\"", "Log got [x]", "y = Cuter.NoSuchMember"}) {
        QTest::keyClicks(w.txtInput, text);
        QTest::keyClick(w.txtInput, Qt::Key_Return, Qt::ControlModifier);
      }
      left << w.txtInput->toPlainText() << w.History.History;
      QVERIFY(w.close());
      QVERIFY(!w.Cuter);
    });
    fs::path log = root_ / "run.log";
    host::Main({"", log.string()});
    QCOMPARE(left, (QStringList{"y = Cuter.NoSuchMember", "x = \"abc\"", "Log got [x]"}));
    std::string text = readFile(log);
    for (const char* expected : {"\r\nx = \"abc\"\r\n", ">Log got abc\r\n", "*ERROR* ",
                                 "         y = Cuter.NoSuchMember\r\n", "---Finished---\r\n"})
      QVERIFY2(text.find(expected) != std::string::npos, (expected + ("\nin:\n" + text)).c_str());
  }

  void busyRingFrames() {
    ProgressRing ring;
    QCOMPARE(ring.FrameIndex, 0);
    QCOMPARE(ring.Tick()->interval(), 100);
    for (int i = 1; i <= ProgressRing::FrameCount; ++i)
      for (int j = i + 1; j <= ProgressRing::FrameCount; ++j)
        QVERIFY(ProgressRing::RingImage(i).toImage() != ProgressRing::RingImage(j).toImage());
    ring.show();
    ring.Running(false);
    QVERIFY(!ring.Image1()->isVisible());
    QVERIFY(!ring.Tick()->isActive());
    ring.Running(true);
    QVERIFY(ring.Image1()->isVisible());
    QVERIFY(ring.Tick()->isActive());
    for (int i = 0; i < 3; ++i)
      ring.Tick_Timer();
    ring.Running(false);
    ring.Running(true);
    ring.Tick_Timer();
    QCOMPARE(ring.FrameIndex, 4); // a restarted ring goes on where it stopped
    for (int i = 0; i < 4; ++i)
      ring.Tick_Timer();
    QCOMPARE(ring.FrameIndex, 8);
    ring.Tick_Timer();
    QCOMPARE(ring.FrameIndex, 1);
    QCOMPARE(ring.Image1()->pixmap().toImage(), ProgressRing::RingImage(1).toImage());
    ring.Interval(250);
    QCOMPARE(ring.Tick()->interval(), 250);
    // The timer drives it.
    QTRY_VERIFY_WITH_TIMEOUT(ring.FrameIndex >= 2, 2000);
  }

  // The notice sits at the bottom right of the screen, takes no focus, keeps its one second when
  // the word changes, closes by itself and at once when clicked.
  void stopNoticeTimer() {
    frmTray t;
    t.Notice("Stopped");
    QVERIFY(t.isVisible());
    QVERIFY(t.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(t.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(t.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(t.geometry().bottomRight(), area.bottomRight());
    QCOMPARE(t.Tick()->interval(), 1000);
    QVERIFY(t.Tick()->isActive());
    QCOMPARE(t.grab().toImage().pixelColor(1, 1), QColor(128, 255, 128));
    QTest::qWait(300);
    t.Notice("Stop.flg");
    QCOMPARE(t.Word(), QString("Stop.flg"));
    QVERIFY(t.Tick()->remainingTime() <= 800);
    QTRY_VERIFY_WITH_TIMEOUT(!t.isVisible(), 3000);

    t.Notice("Stopped");
    QVERIFY(t.isVisible());
    QTest::mouseClick(&t, Qt::LeftButton);
    QVERIFY(!t.isVisible());
  }

  // A batch run needs no window; a STOP it serves shows the notice through the host.
  void stopRequestShowsTheNotice() {
    QVERIFY(strandel::windows::Install({"job.sj"}));
    host::CreateCmdSlot();
    platform::mailslot::Messenger m;
    m.AssignTo(".", "Strandel\\Cmd");
    m.Post("QZ/STOP/alice/PC7");
    QVERIFY_THROWS_EXCEPTION(std::exception, host::PollRequests(""));
    QVERIFY(Tray().isVisible());
    QCOMPARE(Tray().Word(), QString("Stopped"));
    QVERIFY(console_.find("STOP request has been received from PC7, sent by alice") !=
            std::string::npos);
    Tray().close();
  }
};

QTEST_MAIN(WindowsTest)
#include "Windows_test.moc"
