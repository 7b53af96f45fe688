# Forward selection and variation partitioning against vegan's
# ordiR2step() and varpart() on vegan's data. With "write" the tables and
# the shared permutations go to the folder; with "check" the program's
# summaries there are compared with vegan's results.
suppressMessages(library(vegan))
args <- commandArgs(trailingOnly = TRUE)
dir <- args[2]
data(mite); data(mite.env); data(mite.xy); data(varespec); data(varechem)
mite.h <- decostand(mite, "hellinger")
if (args[1] == "write") {
  write.csv(mite, file.path(dir, "mite.csv")); write.csv(mite.env, file.path(dir, "mite_env.csv"))
  pc <- as.data.frame(pcnm(dist(mite.xy))$vectors[, 1:3]); write.csv(pc, file.path(dir, "pcnm.csv"))
  write.csv(varespec, file.path(dir, "varespec.csv")); write.csv(varechem, file.path(dir, "varechem.csv"))
  set.seed(5); write.csv(shuffleSet(70, 199), file.path(dir, "perm70.csv"))
  set.seed(6); write.csv(shuffleSet(24, 199), file.path(dir, "perm24.csv"))
  quit(save = "no")
}
failures <- 0
check <- function(what, ok) if (!isTRUE(ok)) { cat("FAIL:", what, "\n"); failures <<- failures + 1 }
summary_of <- function(name) jsonlite::fromJSON(file.path(dir, paste0(name, ".json")), simplifyVector = TRUE)
P70 <- as.matrix(read.csv(file.path(dir, "perm70.csv"), row.names = 1))
P24 <- as.matrix(read.csv(file.path(dir, "perm24.csv"), row.names = 1))

# The selections: the same terms in the same order, adjusted R squared and
# F within 1e-9, p exactly given the same permutations, and the stop.
selection <- function(name, m0, scope, P, Pin, stop) {
  s <- ordiR2step(m0, scope = scope, permutations = P, Pin = Pin, trace = FALSE)
  a <- s$anova[grepl("^\\+ ", rownames(s$anova)), ]
  got <- summary_of(name)$selection
  check(paste(name, "terms"), identical(sub("^\\+ ", "", rownames(a)), got$steps$term))
  check(paste(name, "R2"), max(abs(a$R2.adj - got$steps$adjusted_r_squared)) < 1e-9)
  check(paste(name, "F"), max(abs(a$F - got$steps$F)) < 1e-9)
  check(paste(name, "p"), identical(a[["Pr(>F)"]], got$steps$p))
  check(paste(name, "global"), abs(s$anova["<All variables>", "R2.adj"] - got$global_adjusted_r_squared) < 1e-9)
  check(paste(name, "stop"), identical(got$stop, stop))
}
selection("mite", rda(mite.h ~ 1, mite.env), formula(rda(mite.h ~ ., mite.env)), P70, 0.05, "all added")
selection("vare_p", rda(varespec ~ 1, varechem), formula(rda(varespec ~ ., varechem)), P24, 0.05, "p")
selection("vare_scope", rda(varespec ~ 1, varechem), formula(rda(varespec ~ ., varechem)), P24, 1, "scope")
selection("vare_partial", rda(varespec ~ Condition(pH), varechem),
          formula(rda(varespec ~ N + P + K + Ca + Mg + S + Al + Condition(pH), varechem)), P24, 0.05, "p")

# The partitions: every fraction within 1e-9, the tests' p exactly.
pc <- read.csv(file.path(dir, "pcnm.csv"), row.names = 1)
X1 <- mite.env[, c("SubsDens", "WatrCont")]; X2 <- mite.env[, c("Substrate", "Shrub", "Topo")]
partition <- function(name, v, tables) {
  got <- summary_of(name)$partition
  rows <- function(d, o) {
    check(paste(name, "names", deparse(substitute(d))), identical(sub(" .*", "", rownames(d)), o$name))
    check(paste(name, "adjusted"), max(abs(d[, 3] - o$adjusted_r_squared)) < 1e-9)
    check(paste(name, "df"), identical(as.integer(d$Df), as.integer(o$df)))
    check(paste(name, "testable"), identical(d$Testable, o$testable))
  }
  rows(v$part$fract, got$fractions)
  check(paste(name, "R2"), max(abs(v$part$fract[, 2] - got$fractions$r_squared)) < 1e-9)
  rows(v$part$indfract, got$individual)
  if (length(tables) == 3) rows(v$part$contr1, got$controlling)
  if (length(tables) == 4) rows(rbind(v$part$contr1, v$part$contr2), got$controlling)
  # Each group given the others, by the shared permutations.
  for (g in seq_along(tables)) {
    others <- do.call(cbind, tables[-g])
    a <- anova(rda(mite.h, tables[[g]], others), permutations = P70)
    check(paste(name, "F", g), abs(a$F[1] - got$individual$F[g]) < 1e-9)
    check(paste(name, "p", g), identical(a[["Pr(>F)"]][1], got$individual$p[g]))
  }
}
mm <- function(d) model.matrix(~ ., d)[, -1, drop = FALSE]
partition("part2", varpart(mite.h, X1, X2), list(mm(X1), mm(X2)))
partition("part3", varpart(mite.h, X1, X2, pc), list(mm(X1), mm(X2), as.matrix(pc)))
t4 <- list(mm(mite.env[, "SubsDens", drop = FALSE]), mm(mite.env[, "WatrCont", drop = FALSE]), mm(X2), as.matrix(pc))
partition("part4", varpart(mite.h, mite.env[, "SubsDens", drop = FALSE], mite.env[, "WatrCont", drop = FALSE], X2, pc), t4)
if (failures > 0) quit(status = 1)
cat("vegan agrees\n")
