// A loopback port that nothing listens on: the kernel's pick of a free port,
// let go at once. Tests connect to it to meet a refused connection, or hand
// it to a server program they start.
#pragma once

namespace testsupport {

int ClosedLoopbackPort();

} // namespace testsupport
