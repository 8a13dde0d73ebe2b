// How msxrip's lines reach the terminal (say.hpp): one thread at a time,
// or held in an image's transcript while images run beside each other;
// the progress line taken off before anything else is printed and drawn
// again after; control bytes shown as \xHH. The lines themselves are
// say.cpp's.
#include "printing.hpp"

#include <cstdio>
#include <mutex>

#include "say.hpp"

namespace msxrip {
namespace say {

namespace {

// Printing itself: one thread at a time, the progress line (when one is
// drawn) taken off the terminal before anything else reaches it and drawn
// again after.
struct Printer {
    std::mutex lock;
    bool progress = false;       // a progress line may be drawn
    bool stdoutToo = false;      // stdout shows on the terminal as well
    std::size_t width = 80;      // the terminal's
    std::string line;            // the progress line drawn, or ""
};

Printer& printer() {
    static Printer p;
    return p;
}

thread_local Transcript* capturing = nullptr;

void put(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

// The progress line off the terminal ("\r", blanks over it, "\r").
void clearLine(Printer& p) {
    if (p.line.empty()) return;
    put(stderr, "\r" + std::string(p.line.size(), ' ') + "\r");
    p.line.clear();
}

void drawLine(Printer& p, const std::string& text) {
    clearLine(p);
    p.line = text;
    put(stderr, text);
    std::fflush(stderr);
}

// Text as printed on its stream, the caller holding the lock. Messages
// come after everything before them on stdout, so that a log of both
// streams reads in order; stdout is flushed as it goes, so that a heading
// stands before what its program writes itself.
void writeHeld(Printer& p, std::FILE* stream, const std::string& text) {
    const std::string kept = p.line;
    if (stream == stderr || p.stdoutToo) clearLine(p);
    if (stream == stderr) std::fflush(stdout);
    put(stream, text);
    std::fflush(stream);
    if (!kept.empty() && p.line.empty()) drawLine(p, kept);
}

}  // namespace

void write(std::FILE* stream, const std::string& text) {
    if (capturing) return capturing->write(stream, text);
    Printer& p = printer();
    std::lock_guard<std::mutex> held(p.lock);
    writeHeld(p, stream, text);
}

std::string shown(const std::string& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size());
    auto escape = [&](unsigned char b) {
        text += "\\x";
        text += kHex[b >> 4];
        text += kHex[b & 0xF];
    };
    std::size_t plain = 0;  // where the bytes not yet copied begin
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        const auto b = static_cast<unsigned char>(bytes[k]);
        // Most bytes are shown as they are: copied a run at a time.
        if (b >= 0x20 && b != 0x7F && b != 0xC2) continue;
        text.append(bytes, plain, k - plain);
        plain = k + 1;
        const bool lineEnd = b == '\n' || b == '\t' || (b == '\r' && k + 1 < bytes.size() && bytes[k + 1] == '\n');
        if ((b < 0x20 && !lineEnd) || b == 0x7F) {
            escape(b);
        } else if (b == 0xC2 && k + 1 < bytes.size() && (static_cast<unsigned char>(bytes[k + 1]) & 0xE0) == 0x80) {
            // U+0080 to U+009F in UTF-8: the C1 controls, CSI among them.
            escape(b);
            escape(static_cast<unsigned char>(bytes[++k]));
            plain = k + 1;
        } else {
            text += bytes[k];
        }
    }
    text.append(bytes, plain, std::string::npos);
    return text;
}

void Transcript::write(std::FILE* stream, const std::string& text) {
    std::lock_guard<std::mutex> held(lock_);
    if (!live_) {
        held_.emplace_back(stream, text);
        return;
    }
    Printer& p = printer();
    std::lock_guard<std::mutex> printing(p.lock);
    writeHeld(p, stream, text);
}

void Transcript::goLive() {
    std::lock_guard<std::mutex> held(lock_);
    Printer& p = printer();
    std::lock_guard<std::mutex> printing(p.lock);
    for (const auto& [stream, text] : held_) writeHeld(p, stream, text);
    held_.clear();
    live_ = true;
}

Capture::Capture(Transcript& transcript) : saved_(capturing) { capturing = &transcript; }
Capture::~Capture() { capturing = saved_; }

void showProgress(bool stdoutToo, std::size_t width) {
    Printer& p = printer();
    std::lock_guard<std::mutex> held(p.lock);
    p.progress = true;
    p.stdoutToo = stdoutToo;
    p.width = width;
}

void progress(std::size_t done, std::size_t all, const std::string& running) {
    Printer& p = printer();
    std::lock_guard<std::mutex> held(p.lock);
    if (!p.progress) return;
    std::string text = "msxrip: " + std::to_string(done) + " of " + std::to_string(all) + " images done";
    if (!running.empty()) text += "; now " + shown(running);
    // One line on the terminal, or "\r" would not take it back: cut to its
    // width, never inside a UTF-8 character.
    const std::size_t most = p.width > 1 ? p.width - 1 : 1;
    if (text.size() > most) {
        std::size_t cut = most;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    drawLine(p, text);
}

void progressEnds() {
    Printer& p = printer();
    std::lock_guard<std::mutex> held(p.lock);
    clearLine(p);
    std::fflush(stderr);
    p.progress = false;
}

}  // namespace say
}  // namespace msxrip
