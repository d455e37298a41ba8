#include "utils/process/process.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>

#include <memory>

namespace zq::utils {

std::expected<void, std::error_code> spawn_detached(const SpawnOptions& options,
                                                    const boost::asio::any_io_executor& executor) {
  auto child = spawn(options);
  if (!child) return std::unexpected(child.error());
  auto owned = std::make_shared<Child>(std::move(*child));
  // A process descriptor turns readable when the process exits.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, *owned->pid(), 0));
  if (fd < 0) return {};  // a kernel without pidfd: the process stays a zombie until we exit
  auto exited = std::make_shared<boost::asio::posix::stream_descriptor>(executor, fd);
  exited->async_wait(boost::asio::posix::descriptor_base::wait_read,
                     [exited, owned](const boost::system::error_code&) { owned->try_wait(); });
  return {};
}

}  // namespace zq::utils
