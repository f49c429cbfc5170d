/* dep_b.dll: the dependency of dep_a.dll, lying beside it in a folder of their own (plain C
 * exports: no decoration, and with no arguments either calling convention serves). */
__declspec(dllexport) int dep_b_value(void) { return 4200; }
