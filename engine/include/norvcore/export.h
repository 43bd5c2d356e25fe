// The one export macro of norvcore: classes and functions marked with it form
// the library's public interface; everything else stays hidden.
#pragma once

#if defined(_WIN32)
// A DLL exports what it marks; its users import it from there. The engine's
// static archives (tests, tools) define NORVCORE_STATIC for their users, who
// link the same code without an import table between them.
#if defined(NORVCORE_BUILDING)
#define NORVCORE_API __declspec(dllexport)
#elif defined(NORVCORE_STATIC)
#define NORVCORE_API
#else
#define NORVCORE_API __declspec(dllimport)
#endif
#else
#define NORVCORE_API __attribute__((visibility("default")))
#endif
