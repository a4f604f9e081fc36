// A program that does nothing: the file whose signature the tests check.
int main() { return 0; }
