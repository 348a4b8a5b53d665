#include "platform/service_host.h"

#include <cstdio>

namespace tq::service_host {

int run(const std::function<int()>&) {
    std::fputs("QM57: --service is not available on Windows yet; start QM57 without it.\n", stderr);
    return 2;
}

} // namespace tq::service_host
