// The caches behind GDI+'s StringFormat::GenericTypographic() and FontFamily::Generic*() of the
// toolchain's headers. The toolchain defines them in the one ordinary (non-import) member of its
// libgdiplus.a, which a delay-load import library does not carry (it holds import stubs only), so
// a program that delay-loads gdiplus.dll would not link. Defined here, they come with the library
// either way, and that member is never needed: nothing of ours uses the GUIDs it also holds
// (ImageFormat*, Encoder*); a program that does gets a duplicate-symbol error, not a silent fault.
extern "C" {
void* _GdipStringFormatCachedGenericDefault = nullptr;
void* _GdipStringFormatCachedGenericTypographic = nullptr;
void* _GdipFontFamilyCachedGenericMonospace = nullptr;
void* _GdipFontFamilyCachedGenericSansSerif = nullptr;
void* _GdipFontFamilyCachedGenericSerif = nullptr;
}
