/* dep_a.dll: imports dep_b.dll, which lies beside it; loaded by full path, it must still find it. */
__declspec(dllimport) int dep_b_value(void);
__declspec(dllexport) int dep_a_value(void) { return dep_b_value() + 42; }
