// placeholder so the library links until the first sources land
namespace zem::ole { int placeholder_keep_library_nonempty = 0; }
