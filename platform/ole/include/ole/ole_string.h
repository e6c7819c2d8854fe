// Text of OLECHAR, written so that it means the same where OLECHAR is char16_t
// (here) and where it is wchar_t (Windows, whose headers define OLESTR): a
// literal is OLESTR("..."), a string OleString, a view OleStringView.
#pragma once

#include <string>
#include <string_view>

#ifndef OLESTR
#define OLESTR(text) u##text
#endif

using OleString = std::basic_string<OLECHAR>;
using OleStringView = std::basic_string_view<OLECHAR>;
