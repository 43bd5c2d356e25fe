// The one export macro of norvcore: classes and functions marked with it form
// the library's public interface; everything else stays hidden.
#pragma once

#define NORVCORE_API __attribute__((visibility("default")))
