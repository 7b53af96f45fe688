#include "io/list_read.h"

#include <type_traits>

#include "io/char_class.h"
#include "io/name_scan.h"
#include "io/number_scan.h"
#include "io/plain_decimal.h"

namespace species_scores {

namespace {

IoError end_of_file(const char* context) { return {context, IoMessage::end_of_file, 0}; }

// The state of one statement: a slash that ended it, and a repeat count
// still running with the value it repeats.
class Statement {
public:
    explicit Statement(CharSource& in) : in_(in) {}

    std::optional<IoError> start()
    {
        if (in_.at_end())
            return in_.error() != 0 ? system_error() : end_of_file("read start");
        return std::nullopt;
    }

    // The short road for most table values: the separators before it, a
    // plain decimal, and the blanks and comma after it, all within the
    // buffer. False, with nothing consumed, where the general road is needed.
    bool plain_double(double& target)
    {
        if (quit_ || repeat_left_ > 0)
            return false;
        const std::string_view text = in_.buffered();
        const char* const begin = text.data();
        const char* const end = begin + text.size();
        const char* p = begin;
        while (p < end && is_space(*p))
            ++p;
        if (p == end)
            return false;
        double value;
        p = scan_plain_decimal(p, end, value);
        if (p == nullptr)
            return false;
        while (p < end && is_blank(*p))
            ++p;
        if (p == end)
            return false; // a comma may follow in the next block
        if (*p == ',')
            ++p;
        in_.advance_by(static_cast<std::size_t>(p - begin));
        target = value; // no repeat runs on from a plain decimal
        return true;
    }

    // A double item: the short road when it serves, else the general one.
    std::optional<IoError> double_item(double& target)
    {
        if (plain_double(target))
            return std::nullopt;
        return item(target);
    }

    template <class T>
    std::optional<IoError> item(T& target)
    {
        if (quit_)
            return std::nullopt;
        if (repeat_left_ > 0) {
            --repeat_left_;
            if (!repeat_null_)
                assign(target);
            return after_value();
        }
        // Blanks, tabs and line ends before the value are skipped.
        int c = in_.peek();
        while (is_space(c)) {
            in_.advance();
            c = in_.peek();
        }
        if (c == CharSource::end_of_input)
            return in_.error() != 0 ? system_error() : end_of_file("list in");
        if (c == ',') { // a null value
            in_.advance();
            return std::nullopt;
        }
        if (c == '/') {
            in_.advance();
            quit_ = true;
            return std::nullopt;
        }
        if (auto error = scan(target))
            return error;
        return after_value();
    }

    std::optional<IoError> finish()
    {
        if (!quit_input_)
            in_.skip_line();
        if (in_.error() != 0)
            return system_error();
        return std::nullopt;
    }

private:
    std::optional<IoError> scan(std::int32_t& target) { return scan_numeric(target, true); }
    std::optional<IoError> scan(double& target) { return scan_numeric(target, false); }
    std::optional<IoError> scan(NameField& target)
    {
        std::int64_t repeat = 0;
        const NameScan result = scan_name(in_, name_, repeat);
        if (result == NameScan::ended_in_quote) {
            quit_ = quit_input_ = true;
            return std::nullopt;
        }
        repeat_kind_ = Kind::name;
        repeat_null_ = result == NameScan::null;
        repeat_left_ = repeat > 0 ? repeat - 1 : 0;
        if (!repeat_null_)
            target = name_;
        return std::nullopt;
    }

    template <class T>
    std::optional<IoError> scan_numeric(T& target, bool is_count)
    {
        ScannedNumber number;
        if (auto error = scan_number(in_, is_count, number))
            return error;
        value_ = number.value;
        repeat_kind_ = Kind::number;
        repeat_null_ = number.null;
        repeat_left_ = number.repeat > 0 ? number.repeat - 1 : 0;
        if (!repeat_null_)
            assign(target);
        return std::nullopt;
    }

    // A repeated value serves the items of its own kind: a number serves
    // counts and doubles, a name serves names. An item of the other kind
    // keeps what it holds, as for a null value, rather than taking a value
    // scanned for something else.
    void assign(std::int32_t& target) const
    {
        if (repeat_kind_ == Kind::number)
            target = count_from_double(value_);
    }
    void assign(double& target) const
    {
        if (repeat_kind_ == Kind::number)
            target = value_;
    }
    void assign(NameField& target) const
    {
        if (repeat_kind_ == Kind::name)
            target = name_;
    }

    // After a value, blanks and tabs are skipped and one comma is taken as
    // its separator, except while a repeat count is still running.
    std::optional<IoError> after_value()
    {
        const int c = in_.skip_blanks();
        if (c == ',' && repeat_left_ == 0)
            in_.advance();
        if (in_.error() != 0)
            return system_error();
        return std::nullopt;
    }

    IoError system_error() const { return {"list in", IoMessage::system, in_.error()}; }

    CharSource& in_;
    bool quit_ = false;       // a slash or the end inside quotes ended the statement
    bool quit_input_ = false; // the input ended inside quotes: nothing is left to discard
    // The value that a running repeat count serves, and its kind.
    enum class Kind { number, name };
    std::int64_t repeat_left_ = 0;
    bool repeat_null_ = false;
    Kind repeat_kind_ = Kind::number;
    double value_ = 0.0;
    NameField name_;
};

} // namespace

std::optional<IoError> read_statement(CharSource& in, std::span<const ReadItem> items)
{
    Statement statement(in);
    if (auto error = statement.start())
        return error;
    for (const ReadItem& item : items) {
        auto error = std::visit(
            [&](auto* target) -> std::optional<IoError> {
                if constexpr (std::is_same_v<decltype(target), double*>)
                    return statement.double_item(*target);
                else
                    return statement.item(*target);
            },
            item);
        if (error)
            return error;
    }
    return statement.finish();
}

std::optional<IoError> read_doubles(CharSource& in, double* first, std::ptrdiff_t stride, std::int32_t count)
{
    Statement statement(in);
    if (auto error = statement.start())
        return error;
    for (std::int32_t i = 0; i < count; ++i) {
        if (auto error = statement.double_item(first[i * stride]))
            return error;
    }
    return statement.finish();
}

} // namespace species_scores
