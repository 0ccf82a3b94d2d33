// A reader that reaches for the pass code (fill_pass.h's function, declared
// here since its header is not on the reader's path): it links only where
// the program's library is linked, as nftest-report's never is.
bool FileSystemRefusedOpen(int error);

int main() { return FileSystemRefusedOpen(0) ? 1 : 0; }
