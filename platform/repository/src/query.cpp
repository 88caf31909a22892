// A small recursive-descent parser of the query language: a token stream of words, numbers, quoted
// texts and the punctuation ",", "=", "(" and ")".
#include "query.h"

#include <cctype>
#include <stdexcept>

namespace repository {
namespace {

// Scans the text one token at a time and builds the Query directly, with no syntax tree between.
// The Parser's constructor loads the first token, and from then on m_token is the first token not
// yet used: a rule method tests it, copies what it needs and calls advance(), so the next rule
// starts where the last one stopped. One token of lookahead decides each choice in the grammar. A
// mismatch throws out of parseQuery, so a half-filled Query never reaches the caller.
struct Token
{
    enum class Kind { Word, Number, Text, Punct, End } kind = Kind::End;
    std::string text;
    size_t at = 0;
};

std::string upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char above 127 can be.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class Parser
{
public:
    explicit Parser(const std::string& text) : m_text(text) { advance(); }

    Query query()
    {
        Query q;
        keyword("SELECT");
        // Keywords are not reserved but recognised by position. TOP directly after SELECT is
        // therefore taken as the row limit and must be followed by a number, while word() would
        // accept it as a name after a comma.
        if (isKeyword("TOP")) {
            advance();
            q.top = number();
        }
        q.properties.push_back(word("a property name"));
        while (isPunct(",")) {
            advance();
            q.properties.push_back(word("a property name"));
        }
        keyword("FROM");
        q.table = word("a table name");
        if (isKeyword("WHERE")) {
            advance();
            q.conditions.push_back(condition());
            while (isKeyword("AND")) {
                advance();
                q.conditions.push_back(condition());
            }
        }
        if (isKeyword("ORDER")) {
            advance();
            keyword("BY");
            q.orderBy = word("a property name");
            if (isKeyword("DESC") || isKeyword("ASC")) {
                // Read before advance(), which replaces the token. ASC leaves the default of
                // false.
                q.descending = isKeyword("DESC");
                advance();
            }
        }
        // Refuses trailing input: "SELECT A FROM T X" stops at the X with "expected the end of the
        // query at character 17".
        if (m_token.kind != Token::Kind::End)
            fail("the end of the query");
        return q;
    }

private:
    // The offset counts bytes from 0 and the message counts from 1. In "SELECT A FORM T" the word
    // FORM starts at offset 9, so the text is "expected FROM at character 10".
    [[noreturn]] void fail(const std::string& expected) const
    {
        throw std::invalid_argument("expected " + expected + " at character " + std::to_string(m_token.at + 1));
    }

    // Only the token is raised to upper case, so name must be given in upper case. A quoted
    // 'select' is a Text token and never matches.
    bool isKeyword(const char* name) const { return m_token.kind == Token::Kind::Word && upper(m_token.text) == name; }
    bool isPunct(const char* p) const { return m_token.kind == Token::Kind::Punct && m_token.text == p; }

    void keyword(const char* name)
    {
        if (!isKeyword(name))
            fail(name);
        advance();
    }

    void punct(const char* p)
    {
        if (!isPunct(p))
            fail(std::string("\"") + p + "\"");
        advance();
    }

    std::string word(const char* what)
    {
        if (m_token.kind != Token::Kind::Word)
            fail(what);
        std::string result = upper(m_token.text);
        advance();
        return result;
    }

    int64_t number()
    {
        if (m_token.kind != Token::Kind::Number)
            fail("a number");
        int64_t value = 0;
        // stoll throws for digits beyond the int64_t range. The catch turns that into the parser's
        // own message, and since advance() has not run yet, the position is still that of the
        // number.
        try {
            value = std::stoll(m_token.text);
        } catch (const std::exception&) {
            fail("a number in range");
        }
        advance();
        return value;
    }

    Literal literal()
    {
        if (m_token.kind == Token::Kind::Text) {
            std::string text = m_token.text;
            advance();
            return text;
        }
        return number();
    }

    // Both forms fill the same list, so a reader of the Query needs one membership test: A = 1
    // gives {1}, and A IN (1, 'x') gives {1, "x"}. The list has at least one value, because "IN
    // ()" fails in literal().
    Condition condition()
    {
        Condition c;
        c.property = word("a property name");
        if (isPunct("=")) {
            advance();
            c.values.push_back(literal());
            return c;
        }
        keyword("IN");
        punct("(");
        c.values.push_back(literal());
        while (isPunct(",")) {
            advance();
            c.values.push_back(literal());
        }
        punct(")");
        return c;
    }

    void advance()
    {
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
        // The fresh token has kind End, which is what remains when the text has run out, so
        // calling this again at the end is harmless. The position is set before scanning so that a
        // failure below reports where the token starts.
        m_token = Token{};
        m_token.at = m_at;
        if (m_at == m_text.size())
            return;
        const char c = m_text[m_at];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            m_token.kind = Token::Kind::Word;
            while (m_at < m_text.size() &&
                   (std::isalnum(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '_'))
                m_token.text += m_text[m_at++];
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
            // A minus sign belongs to the number and must touch its first digit: "- 5" fails,
            // since the lone sign is refused below.
            m_token.kind = Token::Kind::Number;
            m_token.text += m_text[m_at++];
            while (m_at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at])))
                m_token.text += m_text[m_at++];
            if (m_token.text == "-")
                fail("a number");
        } else if (c == '\'') {
            m_token.kind = Token::Kind::Text;
            ++m_at;
            for (;;) {
                if (m_at == m_text.size())
                    fail("the closing quote of the text");
                if (m_text[m_at] == '\'') {
                    // Two quotes in a row stand for one and the text goes on; a single quote ends
                    // it. 'it''s' yields it's. The bound is checked first because the quote may be
                    // the last character.
                    if (m_at + 1 < m_text.size() && m_text[m_at + 1] == '\'') {
                        m_token.text += '\'';
                        m_at += 2;
                        continue;
                    }
                    ++m_at;
                    break;
                }
                m_token.text += m_text[m_at++];
            }
        } else if (c == ',' || c == '=' || c == '(' || c == ')') {
            m_token.kind = Token::Kind::Punct;
            m_token.text = c;
            ++m_at;
        } else
            fail("a word, a number, a quoted text or one of , = ( )");
    }

    // A reference, so the string must outlive the parser. parseQuery keeps to this by using a
    // temporary Parser within one expression.
    const std::string& m_text;
    size_t m_at = 0;
    Token m_token;
};

} // namespace

Query parseQuery(const std::string& text)
{
    return Parser(text).query();
}

} // namespace repository
