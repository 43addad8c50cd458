N <- 3L
x <- c(1.5, 2, 3e2)
y = structure(c(1,2,3,4,5,6), .Dim = c(2L, 3L))
"k" <- 1:4;
z <- integer(0)
w <- double(2)
v <- c(-Inf, NaN, Inf)
