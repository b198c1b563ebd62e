#pragma once
// Names the clause being parsed in the parser's messages for the life of the
// scope, then restores the name that was set before, so that a clause of an
// outer statement keeps its name after a sub-select inside it was parsed.
#include <string>

#include "engine/support/expression/expression_parser.h"

namespace vantrel {

class TClauseContext {
public:
    TClauseContext(TExpressionParser& parser, const char* name) : parser_(parser), saved_(parser.Context) {
        parser_.Context = name;
    }
    ~TClauseContext() { parser_.Context = saved_; }
    TClauseContext(const TClauseContext&) = delete;
    TClauseContext& operator=(const TClauseContext&) = delete;

private:
    TExpressionParser& parser_;
    std::string saved_;
};

}  // namespace vantrel
