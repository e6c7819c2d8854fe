// Functions of the platform library, exported with C linkage under their Windows names.
#pragma once

#include "ole/types.h"
#include "ole/unknwn.h"
#include "ole/typelib.h"

// ---- BSTR
ZEM_OLE_API BSTR SysAllocString(const OLECHAR* text);
ZEM_OLE_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
ZEM_OLE_API BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength);
ZEM_OLE_API INT SysReAllocString(BSTR* target, const OLECHAR* text);
ZEM_OLE_API INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
ZEM_OLE_API void SysFreeString(BSTR text);
ZEM_OLE_API UINT SysStringLen(BSTR text);
ZEM_OLE_API UINT SysStringByteLen(BSTR text);

// ---- VARIANT
ZEM_OLE_API void VariantInit(VARIANT* v);
ZEM_OLE_API HRESULT VariantClear(VARIANT* v);
ZEM_OLE_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
ZEM_OLE_API HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
ZEM_OLE_API HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
ZEM_OLE_API HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt);
// VARCMP_LT 0, VARCMP_EQ 1, VARCMP_GT 2, VARCMP_NULL 3
ZEM_OLE_API HRESULT VarBstrCmp(BSTR left, BSTR right, LCID lcid, ULONG flags);
constexpr HRESULT VARCMP_LT = 0, VARCMP_EQ = 1, VARCMP_GT = 2, VARCMP_NULL = 3;

// ---- SAFEARRAY
ZEM_OLE_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
ZEM_OLE_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
// Not an OLE Automation function: SafeArrayCreateVector for a caller that writes every element
// before the array leaves its hands. Elements of plain types are not zeroed; those that own
// something (texts, interfaces, variants) are, as by SafeArrayCreateVector.
ZEM_OLE_API SAFEARRAY* ZemSafeArrayCreateVectorToFill(VARTYPE vt, LONG lowerBound, ULONG elements);
ZEM_OLE_API HRESULT SafeArrayDestroy(SAFEARRAY* array);
ZEM_OLE_API HRESULT SafeArrayRedim(SAFEARRAY* array, SAFEARRAYBOUND* newBound);
ZEM_OLE_API UINT SafeArrayGetDim(SAFEARRAY* array);
ZEM_OLE_API UINT SafeArrayGetElemsize(SAFEARRAY* array);
ZEM_OLE_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* lowerBound);
ZEM_OLE_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* upperBound);
ZEM_OLE_API HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
ZEM_OLE_API HRESULT SafeArrayLock(SAFEARRAY* array);
ZEM_OLE_API HRESULT SafeArrayUnlock(SAFEARRAY* array);
ZEM_OLE_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
ZEM_OLE_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
ZEM_OLE_API HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
ZEM_OLE_API HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value);
ZEM_OLE_API HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value);

// ---- task memory
ZEM_OLE_API void* CoTaskMemAlloc(size_t size);
ZEM_OLE_API void* CoTaskMemRealloc(void* block, size_t size);
ZEM_OLE_API void CoTaskMemFree(void* block);

// ---- error objects (one per thread, shared by every module of the process)
ZEM_OLE_API HRESULT CreateErrorInfo(ICreateErrorInfo** info);
ZEM_OLE_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
ZEM_OLE_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

// ---- GUID text
ZEM_OLE_API int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity);
ZEM_OLE_API HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);  // CoTaskMemFree the text
ZEM_OLE_API HRESULT StringFromIID(REFIID iid, LPOLESTR* text);
ZEM_OLE_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
ZEM_OLE_API HRESULT IIDFromString(LPCOLESTR text, IID* iid);

// ---- text conversion ("ANSI" is UTF-8)
ZEM_OLE_API int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLength, LPOLESTR dst,
                                    int dstCapacity);
ZEM_OLE_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCOLESTR src, int srcLength, char* dst,
                                    int dstCapacity, const char* defaultChar, BOOL* usedDefault);

// ---- locale
ZEM_OLE_API LCID GetThreadLocale();
ZEM_OLE_API BOOL SetThreadLocale(LCID lcid);
ZEM_OLE_API LCID GetSystemDefaultLCID();
ZEM_OLE_API LCID GetUserDefaultLCID();

// ---- interlocked counts
ZEM_OLE_API LONG InterlockedIncrement(LONG volatile* value);
ZEM_OLE_API LONG InterlockedDecrement(LONG volatile* value);

// ---- registry (HKEY_CLASSES_ROOT in one per-user .reg file; ZEM_REGISTRY_FILE names another)
ZEM_OLE_API LSTATUS RegCreateKeyExW(HKEY key, LPCOLESTR subKey, DWORD reserved, LPOLESTR className, DWORD options,
                                    REGSAM access, void* security, PHKEY result, DWORD* disposition);
ZEM_OLE_API LSTATUS RegOpenKeyExW(HKEY key, LPCOLESTR subKey, DWORD options, REGSAM access, PHKEY result);
ZEM_OLE_API LSTATUS RegCloseKey(HKEY key);
ZEM_OLE_API LSTATUS RegSetValueExW(HKEY key, LPCOLESTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                   DWORD size);
ZEM_OLE_API LSTATUS RegQueryValueExW(HKEY key, LPCOLESTR valueName, DWORD* reserved, DWORD* type, BYTE* data,
                                     DWORD* size);
ZEM_OLE_API LSTATUS RegGetValueW(HKEY key, LPCOLESTR subKey, LPCOLESTR valueName, DWORD flags, DWORD* type,
                                 void* data, DWORD* size);
ZEM_OLE_API LSTATUS RegDeleteValueW(HKEY key, LPCOLESTR valueName);
ZEM_OLE_API LSTATUS RegDeleteKeyW(HKEY key, LPCOLESTR subKey);   // only a key without subkeys
ZEM_OLE_API LSTATUS RegDeleteTreeW(HKEY key, LPCOLESTR subKey);  // the key and everything below it
ZEM_OLE_API LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPOLESTR name, DWORD* nameLength, DWORD* reserved,
                                  LPOLESTR className, DWORD* classLength, void* lastWrite);
ZEM_OLE_API LSTATUS RegEnumValueW(HKEY key, DWORD index, LPOLESTR name, DWORD* nameLength, DWORD* reserved,
                                  DWORD* type, BYTE* data, DWORD* size);
ZEM_OLE_API LSTATUS RegQueryInfoKeyW(HKEY key, LPOLESTR className, DWORD* classLength, DWORD* reserved,
                                     DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values,
                                     DWORD* maxValueNameLength, DWORD* maxValueLength, DWORD* securityDescriptor,
                                     void* lastWrite);
constexpr DWORD RRF_RT_REG_NONE = 0x00000001;
constexpr DWORD RRF_RT_REG_SZ = 0x00000002;
constexpr DWORD RRF_RT_REG_EXPAND_SZ = 0x00000004;
constexpr DWORD RRF_RT_REG_BINARY = 0x00000008;
constexpr DWORD RRF_RT_REG_DWORD = 0x00000010;
constexpr DWORD RRF_RT_REG_MULTI_SZ = 0x00000020;
constexpr DWORD RRF_RT_REG_QWORD = 0x00000040;
constexpr DWORD RRF_RT_ANY = 0x0000FFFF;
constexpr DWORD RRF_NOEXPAND = 0x10000000;
constexpr DWORD RRF_ZEROONFAILURE = 0x20000000;
constexpr LSTATUS ERROR_UNSUPPORTED_TYPE = 1630;
// "<file>:<line>: <what is wrong>" for the last registry file failure on this thread
// (a damaged file gives ERROR_BADDB), or "" when there was none.
ZEM_OLE_API const char* ZemRegistryLastErrorText();
// Groups the calling thread's registry changes into one locked read and one write of the file,
// as a registration needs: between Begin and End the thread's Reg… calls work on a copy read
// once under the file lock, which stays held (another process waits for it a bounded time);
// other threads and processes see the registry as it was until the outermost End writes the
// copy back (keep) or drops it (!keep). Pairs nest; a failed Begin leaves nothing to End.
ZEM_OLE_API LSTATUS ZemRegistryBeginChanges();
// The registry file this process reads and writes, as UTF-8 (the caller does not free it).
ZEM_OLE_API const char* ZemRegistryFilePath();
ZEM_OLE_API LSTATUS ZemRegistryEndChanges(BOOL keep);

// ---- modules
// A bare name ("x.dll" means "x.so") is looked for beside the calling module, then beside the
// executable, then on the loader's search path. The caller is found from the return address, so
// a call in tail position (`return LoadLibraryW(name);`) counts as one from the caller's caller.
ZEM_OLE_API HMODULE LoadLibraryW(LPCOLESTR fileName);
ZEM_OLE_API HMODULE LoadLibraryA(const char* fileName);
ZEM_OLE_API BOOL FreeLibrary(HMODULE module);
ZEM_OLE_API FARPROC GetProcAddress(HMODULE module, const char* procName);
ZEM_OLE_API DWORD GetModuleFileNameW(HMODULE module, LPOLESTR fileName, DWORD capacity);
ZEM_OLE_API DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD capacity);
ZEM_OLE_API DWORD GetLastError();
ZEM_OLE_API void SetLastError(DWORD error);
// The module that contains `address` (what DllMain's instance handle is on Windows).
ZEM_OLE_API HMODULE ZemModuleFromAddress(const void* address);
// The module `name` from the folder of the module that holds `address` (a component's own folder,
// not the host's search path). Here a bare name is looked for beside the caller anyway.
inline HMODULE ZemLoadLibraryBeside(const void* /*address*/, LPCOLESTR name) {
    HMODULE module = LoadLibraryW(name);
    asm volatile("");  // keeps the call out of tail position, so that the caller is the one beside whom
    return module;
}
// Whether the class is registered in the registry view of the other bitness (on a 64-bit Windows
// system). The registry here has one view.
inline BOOL ZemClassRegisteredForOtherBitness(REFCLSID) { return FALSE; }
// A call into a runtime module; on Windows one that reaches an export the system library declares
// but does not implement returns E_NOTIMPL instead of ending the process. Every export of a module
// here is implemented: the call is made as it is.
template <class Call>
HRESULT ZemCallUnlessUnimplemented(Call call) {
    return call();
}

// ---- activation
ZEM_OLE_API HRESULT CoInitialize(LPVOID reserved);
ZEM_OLE_API HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
ZEM_OLE_API void CoUninitialize();
ZEM_OLE_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID riid, void** ppv);
ZEM_OLE_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);
ZEM_OLE_API void CoFreeUnusedLibraries();
ZEM_OLE_API HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
ZEM_OLE_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);  // CoTaskMemFree the text
ZEM_OLE_API HRESULT OleRun(IUnknown* object);

// ---- type libraries (ole/typelib.h has the descriptions and interfaces)
// A path to a module loads the library the module carries (its zem_typelib_1
// bytes, as resource TYPELIB 1 on Windows); any other path is read as a .tlb file.
ZEM_OLE_API HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib);
ZEM_OLE_API HRESULT LoadTypeLibEx(LPCOLESTR file, REGKIND kind, ITypeLib** lib);
ZEM_OLE_API HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib);
ZEM_OLE_API HRESULT QueryPathOfRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, BSTR* path);
ZEM_OLE_API HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir);
ZEM_OLE_API HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);
// A library image held in memory (the bytes of a .tlb file); the bytes are copied.
ZEM_OLE_API HRESULT ZemLoadTypeLibFromMemory(const void* data, size_t size, ITypeLib** lib);
// Calls a function (instance null: `offset` is its address) or the vtable method at byte
// offset `offset` of `instance`, passing `count` arguments of the given types.
ZEM_OLE_API HRESULT DispCallFunc(void* instance, ULONG_PTR offset, CALLCONV callConv, VARTYPE returnType,
                                 UINT count, VARTYPE* argTypes, VARIANTARG** args, VARIANT* result);
ZEM_OLE_API HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids);
ZEM_OLE_API HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID id, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* excep, UINT* argErr);

// ---- threads, events and waits
// A handle is a kernel object of this process (an event or a thread). Waits block in the
// kernel on the waiting thread's own wake descriptor until a handle is signalled, a message
// arrives (MsgWait…) or the time runs out.
ZEM_OLE_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, size_t stackSize, LPTHREAD_START_ROUTINE start,
                                LPVOID parameter, DWORD flags, DWORD* threadId);
ZEM_OLE_API BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
ZEM_OLE_API DWORD GetCurrentThreadId();
// Named events are not offered: a name gives null with ERROR_NOT_SUPPORTED.
ZEM_OLE_API HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCOLESTR name);
ZEM_OLE_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name);
ZEM_OLE_API BOOL SetEvent(HANDLE event);
ZEM_OLE_API BOOL ResetEvent(HANDLE event);
ZEM_OLE_API BOOL CloseHandle(HANDLE handle);
ZEM_OLE_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
ZEM_OLE_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
// WAIT_OBJECT_0 + count when input arrived in the calling thread's queue since it last looked
// (or, with MWMO_INPUTAVAILABLE, when any input is there).
ZEM_OLE_API DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                            DWORD wakeMask);
ZEM_OLE_API DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds,
                                              DWORD wakeMask, DWORD flags);
// Milliseconds since an arbitrary start, 32 bits: wraps after about 49.7 days.
ZEM_OLE_API DWORD GetTickCount();
ZEM_OLE_API ULONGLONG GetTickCount64();
ZEM_OLE_API void Sleep(DWORD milliseconds);

// ---- message queues and windows
// A thread gets its queue when it enters a single-threaded apartment or on its first message call.
ZEM_OLE_API BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
ZEM_OLE_API BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
ZEM_OLE_API BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ZEM_OLE_API BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Only to a window of the calling thread (its procedure is called directly).
ZEM_OLE_API LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ZEM_OLE_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ZEM_OLE_API BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
ZEM_OLE_API BOOL PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// > 0 for a message, 0 for WM_QUIT, -1 on error (a window that is not the thread's).
ZEM_OLE_API BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
ZEM_OLE_API BOOL GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
ZEM_OLE_API BOOL TranslateMessage(const MSG* msg);
ZEM_OLE_API LRESULT DispatchMessageW(const MSG* msg);
ZEM_OLE_API LRESULT DispatchMessageA(const MSG* msg);
ZEM_OLE_API void PostQuitMessage(int exitCode);
ZEM_OLE_API DWORD GetQueueStatus(UINT flags);
ZEM_OLE_API ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
ZEM_OLE_API ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
ZEM_OLE_API ATOM RegisterClassW(const WNDCLASSW* windowClass);
ZEM_OLE_API ATOM RegisterClassA(const WNDCLASSA* windowClass);
ZEM_OLE_API BOOL UnregisterClassW(LPCOLESTR className, HINSTANCE instance);
ZEM_OLE_API BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
// Every window is a message-only window of the thread that creates it.
ZEM_OLE_API HWND CreateWindowExW(DWORD exStyle, LPCOLESTR className, LPCOLESTR windowName, DWORD style, int x, int y,
                                 int width, int height, HWND parent, void* menu, HINSTANCE instance, LPVOID param);
ZEM_OLE_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                                 int width, int height, HWND parent, void* menu, HINSTANCE instance, LPVOID param);
ZEM_OLE_API BOOL DestroyWindow(HWND window);
ZEM_OLE_API BOOL IsWindow(HWND window);
ZEM_OLE_API DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);
ZEM_OLE_API LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
ZEM_OLE_API LONG_PTR GetWindowLongPtrW(HWND window, int index);
ZEM_OLE_API LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ZEM_OLE_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The names without W or A mean the wide variant, as in a Unicode build.
inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES s, BOOL manual, BOOL initial, LPCOLESTR name) {
    return CreateEventW(s, manual, initial, name);
}
inline BOOL PostThreadMessage(DWORD t, UINT m, WPARAM w, LPARAM l) { return PostThreadMessageW(t, m, w, l); }
inline BOOL PostMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return PostMessageW(h, m, w, l); }
inline LRESULT SendMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return SendMessageW(h, m, w, l); }
inline BOOL PeekMessage(LPMSG msg, HWND h, UINT lo, UINT hi, UINT remove) { return PeekMessageW(msg, h, lo, hi, remove); }
inline BOOL GetMessage(LPMSG msg, HWND h, UINT lo, UINT hi) { return GetMessageW(msg, h, lo, hi); }
inline LRESULT DispatchMessage(const MSG* msg) { return DispatchMessageW(msg); }
inline ATOM RegisterClassEx(const WNDCLASSEXW* c) { return RegisterClassExW(c); }
inline ATOM RegisterClass(const WNDCLASSW* c) { return RegisterClassW(c); }
inline HWND CreateWindowEx(DWORD ex, LPCOLESTR cls, LPCOLESTR name, DWORD style, int x, int y, int w, int h, HWND parent,
                           void* menu, HINSTANCE instance, LPVOID param) {
    return CreateWindowExW(ex, cls, name, style, x, y, w, h, parent, menu, instance, param);
}
inline LRESULT DefWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// ---- global memory and streams over it
// Every block, GMEM_FIXED or not, is reached through GlobalLock.
ZEM_OLE_API HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
ZEM_OLE_API HGLOBAL GlobalFree(HGLOBAL memory);
ZEM_OLE_API LPVOID GlobalLock(HGLOBAL memory);
ZEM_OLE_API BOOL GlobalUnlock(HGLOBAL memory);
ZEM_OLE_API size_t GlobalSize(HGLOBAL memory);
// memory null: the stream makes its own block (freed with the stream when deleteOnRelease).
ZEM_OLE_API HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, IStream** stream);
ZEM_OLE_API HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* memory);

// ---- marshalling between apartments
// In the object's own apartment (or when it lives in the multi-threaded apartment) the
// unmarshalled interface is the object itself; in another single-threaded apartment it is a
// proxy made from the interface's registered type library, whose calls run on the object's
// thread while that thread dispatches messages. Interfaces without such a description:
// E_NOINTERFACE. After the object's apartment has ended: RPC_E_DISCONNECTED.
ZEM_OLE_API HRESULT CoGetMarshalSizeMax(ULONG* size, REFIID iid, IUnknown* object, DWORD destContext,
                                        void* destContextInfo, DWORD flags);
ZEM_OLE_API HRESULT CoMarshalInterface(IStream* stream, REFIID iid, IUnknown* object, DWORD destContext,
                                       void* destContextInfo, DWORD flags);
ZEM_OLE_API HRESULT CoUnmarshalInterface(IStream* stream, REFIID iid, void** ppv);
ZEM_OLE_API HRESULT CoReleaseMarshalData(IStream* stream);
ZEM_OLE_API HRESULT CoMarshalInterThreadInterfaceInStream(REFIID iid, IUnknown* object, IStream** stream);
ZEM_OLE_API HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID iid, void** ppv);
