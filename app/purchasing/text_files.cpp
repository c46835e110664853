/*
 * Writes, reads and appends to text files whose lines end in CR LF. Whole files pass through a
 * string list that evens out the line breaks, while log lines are appended straight through a
 * descriptor that closes itself on every way out.
 */
#include "app/purchasing/text_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/replace_file.h"
#include "platform/rtl/string_list.h"

namespace app {

namespace {

bool EndsWithLineBreak(std::string_view texto) {
    return !texto.empty() && (texto.back() == '\n' || texto.back() == '\r');
}

// Closes a descriptor however the scope ends.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::string PastaTemp() {
    return (std::filesystem::current_path() / "temp").string() + "/";
}

bool gravatexto(std::string_view texto, const std::string &arquivo) {
    rtl::TStringList linhas;
    linhas.SetText(texto);
    // For "a\nb" the list gives "a\r\nb\r\n" and the last two bytes are cut below; "a\n" gives
    // "a\r\n" and stays whole.
    std::string bytes = linhas.Text();
    // The list ends every line; a text whose last line had no break keeps it so.
    if (!EndsWithLineBreak(texto) && !bytes.empty())
        bytes.resize(bytes.size() - linhas.LineBreak.size());
    rtl::ReplaceFile(arquivo, bytes);
    return true;
}

std::string lertexto(const std::string &arquivo) {
    std::error_code erro;
    // With the error code given, a path that cannot be examined counts as missing instead of
    // raising.
    if (!std::filesystem::exists(arquivo, erro))
        return {};
    rtl::TStringList linhas;
    linhas.LoadFromFile(arquivo);
    return linhas.Text();
}

void gravalog(std::string_view linha, const std::string &arquivo) {
    const std::string caminho = PastaTemp() + arquivo;
    // O_APPEND puts each write at the file's current end, even when another process has added
    // lines since it was opened.
    Descriptor file{::open(caminho.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666)};
    if (file.fd < 0)
        throw rtl::EFCreateError("Cannot open file \"" + caminho + "\". " + std::strerror(errno));
    std::string bytes(linha);
    bytes += "\r\n";
    std::size_t escrito = 0;
    while (escrito < bytes.size()) {
        // A write may take only part of the bytes, so the loop goes on from escrito until all are
        // out; a signal that interrupts it before any byte is taken just repeats the call.
        const ssize_t n = ::write(file.fd, bytes.data() + escrito, bytes.size() - escrito);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw rtl::EWriteError("Cannot write file \"" + caminho + "\". " + std::strerror(errno));
        escrito += static_cast<std::size_t>(n);
    }
}

} // namespace app
