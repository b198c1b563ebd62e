#pragma once
#include <vector>

#include "titles.h"

// Includes titles.h: a change to it checks this header again too.
struct Series {
    std::vector<Title> titles;
};
