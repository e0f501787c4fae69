// Test controls of the fake name look-up: names answer with the addresses a
// test gives them, in its order, and nothing else is known.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace fake_resolve {

// No name known, no look-ups counted.
void Reset();
// `name` resolves to these numeric addresses ("10.1.2.3", "::1"), in this order.
void AddHost(const std::string& name, std::initializer_list<const char*> numeric);
// Number of look-ups since Reset.
std::int32_t LookUps();

}  // namespace fake_resolve
