// Compiles the headers that every test program shares; the programs reuse the result.
