// A stand-in now-playing helper for tests. Each argument is one chunk of output, written with a
// single write() and followed by a short pause, so the reader sees the bytes split exactly there
// ("\n" in an argument stands for LF, "\r" for CR). Options before the chunks:
//   --echo   after the chunks, answer every command line read on standard input with the line
//            "ECHO <command>", until the input ends;
//   --stay   after the chunks, wait until standard input ends;
//   --status N  exit with status N (default 0).
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

std::string unescaped(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            bytes += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

void writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written <= 0) std::exit(3);
        bytes.remove_prefix(std::size_t(written));
    }
}

} // namespace

int main(int argc, char** argv) {
    bool echo = false;
    bool stay = false;
    int status = 0;
    int index = 1;
    for (; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--echo")
            echo = true;
        else if (argument == "--stay")
            stay = true;
        else if (argument == "--status" && index + 1 < argc)
            status = std::atoi(argv[++index]);
        else
            break;
    }
    for (; index < argc; ++index) {
        writeAll(unescaped(argv[index]));
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    if (echo || stay) {
        std::string command;
        while (std::getline(std::cin, command))
            if (echo) writeAll("ECHO " + command + "\n");
    }
    return status;
}
