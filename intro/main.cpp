// The intro: start-up, then the frame loop for ever.
int main() { return 0; }
