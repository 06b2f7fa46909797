// The exported functions' argument checks and the last-error text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "saddlix.h"

#include "core/last_error.h"

namespace {

// Checks the public calls' null-argument refusals and how the last-error text behaves: cleared by
// init and cleanup, cut to a fixed length, and kept apart for each thread. Messages are planted
// with sx::set_error and read back through saddlix_last_error, so the internal setter and the
// exported getter are shown to share one store.
TEST(Api, LastErrorIsNeverNullAndEmptyAfterInitOrCleanup) {
  ASSERT_NE(saddlix_last_error(), nullptr);
  sx::set_error("x");
  EXPECT_EQ(saddlix_init(), 1);
  EXPECT_STREQ(saddlix_last_error(), "");
  sx::set_error("y");
  saddlix_cleanup();
  EXPECT_STREQ(saddlix_last_error(), "");
}

TEST(Api, NullPathsFailWithTheirMessage) {
  struct Case {
    const char *in;
    const char *out;
  } cases[] = {{nullptr, "o.pdf"}, {"i.pdf", nullptr}, {nullptr, nullptr}};
  for (const auto &c : cases) {
    // Init clears the text, so the comparison below cannot pass on the message left by the call
    // before.
    saddlix_init();
    EXPECT_EQ(saddlix_create(c.in, c.out), 0);
    EXPECT_STREQ(saddlix_last_error(), "NULL path argument");
    saddlix_init();
    EXPECT_EQ(saddlix_create_sized(c.in, c.out, 1), 0);
    EXPECT_STREQ(saddlix_last_error(), "NULL path argument");
  }
  saddlix_init();
  EXPECT_EQ(saddlix_page_count(nullptr), -1);
  EXPECT_STREQ(saddlix_last_error(), "NULL path argument");
}

TEST(Api, NullOutputDoesNotReadTheInput) {
  // A missing input would be reported as "cannot open"; the output check
  // comes first.
  EXPECT_EQ(saddlix_create_sized("/nonexistent/in.pdf", nullptr, -1), 0);
  EXPECT_STREQ(saddlix_last_error(), "NULL path argument");
}

TEST(Api, MessagesAreCutAt1023BytesAndReplaced) {
  std::string path(3000, 'p');
  EXPECT_EQ(saddlix_page_count(path.c_str()), -1);
  const char *e = saddlix_last_error();
  EXPECT_EQ(std::strlen(e), 1023u);
  // "cannot open" is 11 characters long, so the start of the message survives and the cut falls in
  // the path.
  EXPECT_EQ(std::string(e, 11), "cannot open");
  sx::set_error("short");
  EXPECT_STREQ(saddlix_last_error(), "short");
}

TEST(Api, EachThreadReadsItsOwnMessage) {
  sx::set_error("main thread");
  std::string other;
  std::thread t([&] {
    other = saddlix_last_error();
    sx::set_error("worker");
    other += "|";
    other += saddlix_last_error();
  });
  t.join();
  // Nothing stands before the bar because a new thread starts with an empty message, not the main
  // thread's.
  EXPECT_EQ(other, "|worker");
  EXPECT_STREQ(saddlix_last_error(), "main thread");
}

TEST(Api, ErrorSerialCountsMessages) {
  // Only the difference is checked, since earlier messages have already moved the counter.
  unsigned long a = sx::error_serial();
  sx::set_error("one");
  sx::set_error("two");
  EXPECT_EQ(sx::error_serial(), a + 2);
}

}  // namespace
