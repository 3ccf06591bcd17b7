// The library loaded with dlopen and called from many threads at once, as a web server does:
// every call ends with a status, a handle closed while another thread uses it is freed only
// after that call, and a callback that calls back into the library is answered at once; and
// sessions on a published profile whose profile file is gone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "LoadedLibrary.h"
#include "WebFixture.h"
#include "WebReporting/QvxReport.h"

namespace qvx {
namespace {

using test::CancelFn;
using test::Library;
using test::OpenSessionFn;
using test::SessionFn;
using test::TableListFn;

class LibraryThreads : public test::WebFixtureTest {};

// What the table callback does: calls back into the library on the session it lists.
thread_local QvxSession t_listed = nullptr;
TableListFn g_tableList = nullptr;
SessionFn g_openDatabase = nullptr;
std::atomic<int> g_reentryStatus{-1};
std::atomic<int> g_reentryOtherStatus{-1};
QvxSession g_other = nullptr;

void CallingBack(const char*, const char*, const char*) {
  g_reentryStatus = g_tableList(t_listed, 0, [](const char*, const char*, const char*) {});
  g_reentryOtherStatus = g_openDatabase(g_other);
}

TEST_F(LibraryThreads, EveryCallEndsWithAStatus) {
  const Library library;
  ASSERT_NE(library.handle, nullptr) << dlerror();
  const auto openSession = library.Get<OpenSessionFn>("OpenSession");
  const auto closeSession = library.Get<SessionFn>("CloseSession");
  const auto openDatabase = library.Get<SessionFn>("OpenDatabase");
  const auto closeDatabase = library.Get<SessionFn>("CloseDatabase");
  const auto tableList = library.Get<TableListFn>("GetTableList");
  const auto cancel = library.Get<CancelFn>("CancelReports");

  std::vector<std::thread> threads;
  std::atomic<int> unexpected{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const std::string key = t % 2 == 0 ? "even" : "odd";
      for (int round = 0; round < 5; ++round) {
        QvxSession session = nullptr;
        if (openSession(key.c_str(), t % 3 == 0 ? "Staff" : "Shop", "boss", 0, &session) != 0) {
          ++unexpected;
          continue;
        }
        const int opened = openDatabase(session);
        if (opened != 0 && opened != 9) ++unexpected;
        const int listed = tableList(session, 0, [](const char*, const char*, const char*) {});
        if (listed != 0 && listed != 9 && listed != 1) ++unexpected;
        if (t == 3) cancel("even");
        if (closeDatabase(session) != 0) ++unexpected;
        if (closeSession(session) != 0) ++unexpected;
        if (closeSession(session) != 2) ++unexpected;  // closed: refused
      }
    });
  }
  // One handle closed by one thread while another lists with it.
  QvxSession shared = nullptr;
  ASSERT_EQ(openSession("shared", "Shop", "boss", 0, &shared), 0);
  ASSERT_EQ(openDatabase(shared), 0);
  std::atomic<int> lists{0};
  std::thread user([&] {
    for (int i = 0; i < 20; ++i) {
      const int status = tableList(shared, 0, [](const char*, const char*, const char*) {});
      if (status != 0 && status != 2) ++unexpected;
      ++lists;
    }
  });
  std::thread closer([&] {
    while (lists.load() < 2) std::this_thread::yield();
    if (closeSession(shared) != 0) ++unexpected;
  });
  user.join();
  closer.join();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(unexpected.load(), 0);

  // A callback calling back into the library: 7 at once, no deadlock.
  QvxSession session = nullptr;
  ASSERT_EQ(openSession("cb", "Shop", "boss", 0, &session), 0);
  ASSERT_EQ(openSession("cb", "Staff", "boss", 0, &g_other), 0);
  ASSERT_EQ(openDatabase(session), 0);
  g_tableList = tableList;
  g_openDatabase = openDatabase;
  t_listed = session;
  EXPECT_EQ(tableList(session, 0, CallingBack), 0);
  EXPECT_EQ(g_reentryStatus.load(), QVX_REPORT_BUSY);
  EXPECT_EQ(g_reentryOtherStatus.load(), QVX_REPORT_BUSY);
  EXPECT_EQ(closeSession(session), 0);
  EXPECT_EQ(closeSession(g_other), 0);
}

// A table callback that, once armed, holds its call inside the library until released.
std::atomic<bool> g_holdArmed{false};
std::atomic<bool> g_held{false};
std::atomic<bool> g_release{false};
std::atomic<int> g_heldCallbacks{0};

void Holding(const char*, const char*, const char*) {
  ++g_heldCallbacks;
  if (!g_holdArmed.exchange(false)) return;
  g_held = true;
  while (!g_release.load()) std::this_thread::yield();
  g_held = false;
}

using TimeRangeFn = int (*)(QvxSession, int32_t*, int32_t*, int*);

TEST_F(LibraryThreads, CallsOnOneSessionWaitAndCloseFreesAfterTheRunningCall) {
  const Library library;
  ASSERT_NE(library.handle, nullptr) << dlerror();
  const auto openSession = library.Get<OpenSessionFn>("OpenSession");
  const auto closeSession = library.Get<SessionFn>("CloseSession");
  const auto openDatabase = library.Get<SessionFn>("OpenDatabase");
  const auto tableList = library.Get<TableListFn>("GetTableList");
  const auto timeRange = library.Get<TimeRangeFn>("GetTimeRange");
  QvxSession session = nullptr;
  ASSERT_EQ(openSession("k", "Shop", "boss", 0, &session), 0);
  ASSERT_EQ(openDatabase(session), 0);

  // GetTimeRange takes no report mutex: only the session's call lock makes it wait. Once the
  // handle is closed it is refused at once, while the held call still runs on the session.
  struct Case {
    bool closeWhileHeld;
    int otherStatus;
    bool otherEndedWhileHeld;
  } cases[] = {{false, 0, false}, {true, 2, true}};
  for (const Case& c : cases) {
    g_heldCallbacks = 0;
    g_release = false;
    g_holdArmed = true;
    int heldStatus = -1;
    std::thread holder([&] { heldStatus = tableList(session, 0, Holding); });
    while (!g_held.load()) std::this_thread::yield();
    if (c.closeWhileHeld) {
      EXPECT_EQ(closeSession(session), 0);
    }
    std::atomic<bool> otherDone{false};
    bool endedWhileHeld = false;
    int otherStatus = -1;
    std::thread other([&] {
      int32_t first = 0;
      int32_t last = 0;
      otherStatus = timeRange(session, &first, &last, nullptr);
      endedWhileHeld = g_held.load();
      otherDone = true;
    });
    // A call that does not wait ends within these yields; one that waits ends after release.
    for (int i = 0; i < 200000 && !otherDone.load(); ++i) std::this_thread::yield();
    g_release = true;
    holder.join();
    other.join();
    EXPECT_EQ(heldStatus, 0) << c.closeWhileHeld;
    EXPECT_GT(g_heldCallbacks.load(), 1) << c.closeWhileHeld;  // listed on after the hold
    EXPECT_EQ(otherStatus, c.otherStatus) << c.closeWhileHeld;
    EXPECT_EQ(endedWhileHeld, c.otherEndedWhileHeld) << c.closeWhileHeld;
  }
  EXPECT_EQ(closeSession(session), 2);
}

TEST_F(LibraryThreads, PublishedProfileWithoutItsFile) {
  m_temp.WriteFile("data/WebServer/PublishedProfiles/Gone.pubpfl", "[Profile]\nName=Gone\n");
  const Library library;
  ASSERT_NE(library.handle, nullptr) << dlerror();
  const auto openSession = library.Get<OpenSessionFn>("OpenSession");
  const auto closeSession = library.Get<SessionFn>("CloseSession");
  const auto openDatabase = library.Get<SessionFn>("OpenDatabase");
  struct Case {
    const char* user;
    int mode;
    int opened;    // OpenSession
    int database;  // OpenDatabase, when a session was given
  } cases[] = {
      {"boss", 0, 0, 4},         // all profiles: a session, and no database to open
      {"OFFICE\\eve", 1, 0, 4},  //
      {"anna", 0, 8, 0},         // not among the profile's users
  };
  for (const Case& c : cases) {
    QvxSession session = nullptr;
    ASSERT_EQ(openSession("k", "Gone", c.user, c.mode, &session), c.opened) << c.user;
    if (c.opened != 0) {
      EXPECT_EQ(session, nullptr) << c.user;
      continue;
    }
    EXPECT_EQ(openDatabase(session), c.database) << c.user;
    EXPECT_EQ(closeSession(session), 0) << c.user;
  }
}

}  // namespace
}  // namespace qvx
