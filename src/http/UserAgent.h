#pragma once
// The name the robot gives itself in its requests (the User-Agent line).
#include <string>

namespace tx {

// "Tovalex/" and the program's version ("Tovalex/1.15.5").
std::string DefaultUserAgent();

}  // namespace tx
