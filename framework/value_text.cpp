#include "framework/value_text.h"

#include <locale.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zor {
namespace {

// The C library's own "C" locale object. glibc answers this request with a
// static object, so asking for it each time allocates nothing, never needs
// freeing and needs no guarded static of our own.
locale_t cLocale() {
    return newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
}

double strtodC(const char* text, char** end) {
    const locale_t locale = cLocale();
    if (locale == static_cast<locale_t>(0)) return std::strtod(text, end);
    return strtod_l(text, end, locale);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text` without blanks around it equals `name`, letters compared
// without their case.
bool sameNameIgnoringCase(const char* text, const std::string& name) {
    while (isBlank(*text)) ++text;
    size_t length = std::strlen(text);
    while (length > 0 && isBlank(text[length - 1])) --length;
    if (length != name.size() || length == 0) return false;
    for (size_t i = 0; i < length; ++i) {
        if (lowerAscii(text[i]) != lowerAscii(name[i])) return false;
    }
    return true;
}

bool readFiniteOrInfinite(const char* text, float& plain) {
    double number = 0.0;
    if (readNumber(text, number) == text) return false;
    if (std::isnan(number)) return false;
    plain = toFloat(number);
    return true;
}

}  // namespace

const char* readNumber(const char* text, double& value) {
    char* end = nullptr;
    value = strtodC(text, &end);
    if (end == nullptr || end == text) {
        value = 0.0;
        return text;
    }
    // A decimal comma: digits, a comma, a digit, and no decimal point,
    // exponent or hexadecimal prefix read so far. The same text with the
    // comma as a point is read again, so both spellings mean the same.
    if (end[0] != ',' || !isDigit(end[1]) || !isDigit(end[-1])) return end;
    for (const char* p = text; p < end; ++p) {
        if (*p == '.' || *p == 'e' || *p == 'E' || *p == 'x' || *p == 'X') return end;
    }
    std::string pointed(text, static_cast<size_t>(end - text));
    pointed.push_back('.');
    const size_t commaOffset = pointed.size();
    pointed.append(end + 1);
    char* pointedEnd = nullptr;
    const double withPoint = strtodC(pointed.c_str(), &pointedEnd);
    const size_t consumed = static_cast<size_t>(pointedEnd - pointed.c_str());
    if (consumed <= commaOffset) return end;
    value = withPoint;
    return text + consumed;
}

float toFloat(double value) {
    if (value > static_cast<double>(FLT_MAX)) return INFINITY;
    if (value < -static_cast<double>(FLT_MAX)) return -INFINITY;
    return static_cast<float>(value);
}

bool isWord(const char* text, const char* word) {
    return text != nullptr && sameNameIgnoringCase(text, word);
}

bool parseValueText(const ParameterInfo& info, const char* text, float& plain) {
    if (text == nullptr) return false;
    switch (info.kind) {
        case ParameterKind::Choice:
            // The exact text first, so a name can never lose to another
            // that differs from it in case only.
            for (size_t i = 0; i < info.choices.size(); ++i) {
                if (info.choices[i] == text) {
                    plain = static_cast<float>(i);
                    return true;
                }
            }
            for (size_t i = 0; i < info.choices.size(); ++i) {
                if (sameNameIgnoringCase(text, info.choices[i])) {
                    plain = static_cast<float>(i);
                    return true;
                }
            }
            return false;
        case ParameterKind::Toggle:
            if (isWord(text, "on")) {
                plain = 1.0f;
                return true;
            }
            if (isWord(text, "off")) {
                plain = 0.0f;
                return true;
            }
            return readFiniteOrInfinite(text, plain);
        case ParameterKind::Integer:
        case ParameterKind::Continuous:
        default:
            return readFiniteOrInfinite(text, plain);
    }
}

}  // namespace zor
