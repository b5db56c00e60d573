// Locks: re-entry, exclusion between threads, the null lock and early
// unlocking.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "quarnel/lock.h"

using ObraCommon::ZelLock;
using ObraCommon::ZelMutex;

namespace {

// Another thread that takes a guard and leaves it at once; whether it got
// in is watched from outside, so that a thread kept waiting shows as such.
// A thread still kept out at the end (a lock never released) is left
// behind rather than waited for, so that the test fails instead of hanging.
class Contender {
 public:
  explicit Contender(std::function<void()> takeAndLeave)
      : m_taken(std::make_shared<std::atomic<bool>>(false)),
        m_thread([taken = m_taken, takeAndLeave = std::move(takeAndLeave)] {
          takeAndLeave();
          *taken = true;
        }) {}
  ~Contender() {
    if (*m_taken) m_thread.join();
    else m_thread.detach();
  }
  Contender(const Contender&) = delete;
  Contender& operator=(const Contender&) = delete;

  // Whether the thread got the lock within the wait: a short one where it
  // must be kept out, a long one (for a loaded machine) where it must get in.
  bool tookTheLockWithin(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!*m_taken && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return *m_taken;
  }
  bool keptOut() { return !tookTheLockWithin(std::chrono::milliseconds(50)); }
  bool gotIn() { return tookTheLockWithin(std::chrono::seconds(10)); }

 private:
  std::shared_ptr<std::atomic<bool>> m_taken;
  std::thread m_thread;
};

std::function<void()> guardOn(ZelLock& lock) {
  return [&lock] { ZelMutex guard(lock); };
}
void guardOnTheLibrary() { ZelMutex guard; }
void guardOnNothing() { ZelMutex guard(static_cast<ZelLock*>(nullptr)); }

TEST(LockThreads, HolderMayTakeItsLockAgain) {
  ZelLock lock;
  auto outer = std::make_unique<ZelMutex>(lock);
  {
    ZelMutex inner(lock);
    ZelMutex innermost(&lock);
    Contender whileHeldThrice(guardOn(lock));
    EXPECT_TRUE(whileHeldThrice.keptOut());
    innermost.unlock();
    inner.unlock();
    EXPECT_TRUE(whileHeldThrice.keptOut()) << "the outer guard still holds the lock";
    outer.reset();
    EXPECT_TRUE(whileHeldThrice.gotIn());
  }
  Contender afterwards(guardOn(lock));
  EXPECT_TRUE(afterwards.gotIn());

  auto library = std::make_unique<ZelMutex>();
  auto libraryAgain = std::make_unique<ZelMutex>();
  Contender forTheLibraryLock(guardOnTheLibrary);
  EXPECT_TRUE(forTheLibraryLock.keptOut());
  libraryAgain.reset();
  EXPECT_TRUE(forTheLibraryLock.keptOut());
  library.reset();
  EXPECT_TRUE(forTheLibraryLock.gotIn());
}

TEST(LockThreads, CounterUnderTheLockFromFourThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 50000;
  ZelLock lock;
  int counter = 0;
  int interlocked = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        {
          ZelMutex guard(lock);
          ++counter;
        }
        ZelMutex::interlockedIncrement(interlocked);
        ZelMutex::interlockedDecrement(interlocked);
        ZelMutex::interlockedIncrement(interlocked);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, kThreads * kRounds);
  EXPECT_EQ(interlocked, kThreads * kRounds);
}

TEST(LockThreads, NullLockLocksNothing) {
  // A guard on no lock leaves every lock free, the library-wide one too,
  // and another thread's guard on no lock does not wait for it.
  ZelMutex guard(static_cast<ZelLock*>(nullptr));
  Contender forTheLibraryLock(guardOnTheLibrary);
  Contender forNothing(guardOnNothing);
  EXPECT_TRUE(forTheLibraryLock.gotIn());
  EXPECT_TRUE(forNothing.gotIn());
  guard.unlock();
  guard.unlock();
}

TEST(LockThreads, UnlockThenDestructionLeavesTheLockOnce) {
  ZelLock lock;
  ZelMutex outer(lock);
  {
    ZelMutex inner(lock);
    inner.unlock();
    inner.unlock();
  }  // the destructor leaves nothing more: outer still holds the lock
  std::atomic<bool> taken{false};
  std::thread other([&] {
    ZelMutex guard(lock);
    taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(taken.load());
  outer.unlock();
  other.join();
  EXPECT_TRUE(taken.load());
}

}  // namespace
