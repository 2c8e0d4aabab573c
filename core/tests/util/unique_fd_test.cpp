/*
 * Checks descriptor ownership, eventfd wake-ups and system error texts against the real kernel
 * state.
 */
#include "util/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace kelm::util {
namespace {

// F_GETFD fails on a closed descriptor, so this asks the kernel and not the owner object.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceAndMovesOwnership) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[1]);
  {
    UniqueFd owner(fds[0]);
    // After the move, only moved may close the descriptor when the block ends.
    UniqueFd moved(std::move(owner));
    EXPECT_FALSE(owner.valid());
    EXPECT_EQ(moved.get(), fds[0]);
    EXPECT_TRUE(is_open(fds[0]));
  }
  EXPECT_FALSE(is_open(fds[0]));
}

TEST(EventFd, NotifyMakesItReadableUntilDrained) {
  EventFd wake;
  ASSERT_TRUE(wake.valid());
  EXPECT_NE(::fcntl(wake.fd(), F_GETFD) & FD_CLOEXEC, 0);
  pollfd p{wake.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  wake.notify();
  // Notifications add up in the eventfd, and the single drain below clears both.
  wake.notify();
  EXPECT_EQ(::poll(&p, 1, 0), 1);
  wake.drain();
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  wake.drain();  // draining an idle eventfd does not block
}

TEST(OsErrorText, IsTheSystemsOwnText) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory");
  EXPECT_EQ(os_error_text(EPIPE), "Broken pipe");
}

}  // namespace
}  // namespace kelm::util
