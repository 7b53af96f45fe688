// Where the reporting writes its lines: the console or the species score
// file, through the I/O layer in the program and a string in tests.
#pragma once

#include <string>
#include <string_view>

namespace species_scores {

class LineSink {
public:
    virtual ~LineSink() = default;
    // One blank, then the text (a console heading).
    virtual void text_line(std::string_view text) = 0;
    // The line end alone.
    virtual void empty_line() = 0;
    // One line of fixed-point fields, as it stands.
    virtual void record_line(std::string_view line) = 0;
};

// Collects the lines as text, each ended by a line feed.
class StringSink final : public LineSink {
public:
    void text_line(std::string_view text) override { (text_ += ' ') += text, text_ += '\n'; }
    void empty_line() override { text_ += '\n'; }
    void record_line(std::string_view line) override { (text_ += line) += '\n'; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

} // namespace species_scores
