// Sixteen threads making booklets of different files at the same moment:
// every output is byte for byte the one a lone call makes, and every
// thread reads its own last-error text, whatever the others record
// meanwhile; encrypted documents decrypt side by side alike. Run under
// ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hardening_inputs.h"
#include "pdf_builder.h"
#include "saddlix.h"

namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 4;

// Lets every thread start each round at the same moment.
class barrier {
 public:
  explicit barrier(int n) : n_(n) {}
  void wait() {
    std::unique_lock<std::mutex> lock(m_);
    int gen = gen_;
    if (++waiting_ == n_) {
      waiting_ = 0;
      gen_++;
      cv_.notify_all();
    } else {
      cv_.wait(lock, [&] { return gen != gen_; });
    }
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int n_;
  int waiting_ = 0;
  int gen_ = 0;
};

std::string input_for(int i) {
  switch (i % 4) {
    case 0: return sxt::doc_simple(20 + i, i);
    case 1: return sxt::doc_object_streams(20 + i, i);
    case 2: return sxt::doc_content_filters(i);
    default: return sxt::doc_shared_resources(20 + i, i);
  }
}

// What one thread saw; checked on the main thread.
struct report {
  std::vector<std::string> outputs;   // booklet bytes of each round
  std::vector<std::string> failures;  // last-error text after each failing call
  std::vector<std::string> after_ok;  // last-error text after each good call
  std::vector<int> counts;            // page counts
};

TEST(Threads, BookletsAtOnceMatchLoneCallsAndKeepTheirOwnErrors) {
  std::vector<std::unique_ptr<sxt::temp_file>> inputs;
  std::vector<std::unique_ptr<sxt::temp_file>> outputs;
  std::vector<std::string> expected(kThreads);
  std::vector<int> pages(kThreads);
  for (int i = 0; i < kThreads; i++) {
    inputs.push_back(std::make_unique<sxt::temp_file>(input_for(i)));
    outputs.push_back(std::make_unique<sxt::temp_file>());
  }
  // The lone calls, one after another.
  for (int i = 0; i < kThreads; i++) {
    ASSERT_EQ(saddlix_create(inputs[i]->c_str(), outputs[i]->c_str()), 1) << i << ": " << saddlix_last_error();
    expected[i] = sxt::read_file(outputs[i]->path());
    pages[i] = saddlix_page_count(inputs[i]->c_str());
    ASSERT_GT(pages[i], 0);
    std::remove(outputs[i]->c_str());
  }
  for (int i = 1; i < kThreads; i++) ASSERT_NE(expected[i], expected[0]) << "the inputs should differ";

  std::vector<report> reports(kThreads);
  barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++) {
    threads.emplace_back([&, i] {
      report &r = reports[i];
      // Each thread's failure names its own missing file, so its text
      // differs from every other thread's.
      const std::string missing = inputs[i]->path() + ".missing-" + std::to_string(i);
      for (int round = 0; round < kRounds; round++) {
        start.wait();
        // Half the threads fail first and succeed after, the other half
        // the other way round, so that failures and successes overlap.
        auto fail = [&] {
          int ok = saddlix_create_sized(missing.c_str(), outputs[i]->c_str(), (i + round) % 3);
          r.failures.push_back(ok ? std::string("unexpected success") : saddlix_last_error());
        };
        auto make = [&] {
          int ok = saddlix_create(inputs[i]->c_str(), outputs[i]->c_str());
          r.after_ok.push_back(ok ? saddlix_last_error() : std::string("failed: ") + saddlix_last_error());
          r.outputs.push_back(sxt::read_file(outputs[i]->path()));
          r.counts.push_back(saddlix_page_count(inputs[i]->c_str()));
        };
        if ((i + round) % 2) {
          fail();
          make();
        } else {
          make();
          fail();
        }
      }
    });
  }
  for (auto &t : threads) t.join();

  for (int i = 0; i < kThreads; i++) {
    SCOPED_TRACE("thread " + std::to_string(i));
    const std::string own = "cannot open " + inputs[i]->path() + ".missing-" + std::to_string(i);
    ASSERT_EQ(reports[i].outputs.size(), static_cast<std::size_t>(kRounds));
    for (int round = 0; round < kRounds; round++) {
      SCOPED_TRACE("round " + std::to_string(round));
      EXPECT_TRUE(reports[i].outputs[round] == expected[i]) << "output differs from the lone call";
      EXPECT_EQ(reports[i].failures[round], own);
      EXPECT_EQ(reports[i].after_ok[round], "");
      EXPECT_EQ(reports[i].counts[round], pages[i]);
    }
  }
}

// Encrypted documents decrypted by eight threads at once, each with its own
// options and password, give the lone calls' booklets; a wrong password in
// one thread fails only there.
TEST(Threads, EncryptedDocumentsAtOnceMatchLoneCalls) {
  struct doc_case {
    const char *file, *password;
  };
  const doc_case kDocs[] = {{"q-encrypted.pdf", nullptr},
                            {"e-r3-rc4-128-user.pdf", "user"},
                            {"e-r4-aes.pdf", "owner"},
                            {"e-r2-rc4-40.pdf", nullptr}};
  constexpr int kEncThreads = 8;
  const std::string dir = std::string(SADDLIX_SOURCE_DIR) + "/tests/corpus/";
  auto options_for = [&](int i, bool wrong) {
    saddlix_options *o = saddlix_options_new();
    const char *pw = wrong ? "wrong" : kDocs[i % 4].password;
    if (pw) saddlix_options_set(o, "password", pw);
    return o;
  };
  std::vector<std::string> expected(4);
  for (int i = 0; i < 4; i++) {
    sxt::temp_file out;
    saddlix_options *o = options_for(i, false);
    ASSERT_EQ(saddlix_create_with((dir + kDocs[i].file).c_str(), out.c_str(), o), 1) << saddlix_last_error();
    saddlix_options_free(o);
    expected[i] = sxt::read_file(out.path());
  }
  std::vector<std::unique_ptr<sxt::temp_file>> outputs;
  for (int i = 0; i < kEncThreads; i++) outputs.push_back(std::make_unique<sxt::temp_file>());
  std::vector<std::string> got(kEncThreads), wrong_msg(kEncThreads);
  barrier start(kEncThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kEncThreads; i++) {
    threads.emplace_back([&, i] {
      const std::string in = dir + kDocs[i % 4].file;
      saddlix_options *good = options_for(i, false);
      saddlix_options *bad = options_for(i, true);
      start.wait();
      if (saddlix_create_with(in.c_str(), outputs[i]->c_str(), good) == 1) got[i] = sxt::read_file(outputs[i]->path());
      if (kDocs[i % 4].password && saddlix_create_with(in.c_str(), outputs[i]->c_str(), bad) == 0)
        wrong_msg[i] = saddlix_last_error();
      saddlix_options_free(good);
      saddlix_options_free(bad);
    });
  }
  for (auto &t : threads) t.join();
  for (int i = 0; i < kEncThreads; i++) {
    SCOPED_TRACE("thread " + std::to_string(i));
    EXPECT_TRUE(got[i] == expected[i % 4]) << "output differs from the lone call";
    if (kDocs[i % 4].password) {
      EXPECT_EQ(wrong_msg[i], "a password is needed to open " + dir + kDocs[i % 4].file +
                                  ": the password is missing or wrong");
    }
  }
}

// The text handed out stays the calling thread's own: another thread's
// calls never change it.
TEST(Threads, LastErrorTextIsNotSharedBetweenThreads) {
  saddlix_init();
  std::atomic<bool> recorded{false};
  std::atomic<bool> checked{false};
  std::string seen_by_main;
  std::thread other([&] {
    EXPECT_EQ(saddlix_create(nullptr, "x.pdf"), 0);
    EXPECT_STREQ(saddlix_last_error(), "NULL path argument");
    recorded = true;
    while (!checked) std::this_thread::yield();
  });
  while (!recorded) std::this_thread::yield();
  seen_by_main = saddlix_last_error();
  checked = true;
  other.join();
  EXPECT_EQ(seen_by_main, "");
}

}  // namespace
