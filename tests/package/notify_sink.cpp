// Stands where systemd's notify socket would for the package test: binds a
// datagram socket at the path given, open to every user, and prints each
// message it receives on a line of its own until it is killed.
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2 || std::strlen(argv[1]) >= sizeof(sockaddr_un::sun_path)) {
        std::fprintf(stderr, "usage: tq-notify-sink SOCKET_PATH\n");
        return 2;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, argv[1]);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(argv[1], 0666) != 0) {
        std::perror("tq-notify-sink");
        return 1;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0)
            return 1;
        std::fwrite(buf, 1, size_t(n), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}
