# The analyses around an RDA: the forward selection of its terms (vegan's
# ordiR2step()) and the partition of the variation among groups of
# variables (vegan's varpart()), each through the pipeline's own job.

# The explanatory part of a model: its columns without the intercept,
# each column's term and the terms' factor levels, as the binding takes
# them.
model_input <- function(parts, frames) {
  designs <- Map(design_part, parts, frames)
  x <- do.call(cbind, lapply(designs, `[[`, "x"))
  offsets <- cumsum(c(0, vapply(designs, function(d) length(d$labels), 0)))
  assign <- unlist(Map(function(d, o) d$assign + o, designs, offsets[-length(offsets)]), use.names = FALSE)
  labels <- unlist(lapply(designs, `[[`, "labels"), use.names = FALSE)
  factors <- Map(factor_terms, lapply(designs, `[[`, "labels"), frames)
  list(x = x, assign = as.integer(assign), labels = labels,
       levels = unlist(lapply(factors, `[[`, "levels"), recursive = FALSE),
       codes = unlist(lapply(factors, `[[`, "codes"), recursive = FALSE), designs = designs)
}

no_missing <- function(frame, what = "env") {
  for (name in names(frame)) {
    bad <- which(is.na(frame[[name]]))
    if (length(bad) > 0)
      stop(sprintf("%s: row %d, column \"%s\": NA where a value belongs", what, bad[1], name), call. = FALSE)
  }
}

# The permutations of a step's or a fraction's test: a count drawn from
# the seed, a shuffleSet() matrix or permute's how().
analysis_permutations <- function(permutations, n) {
  design <- permutation_design(permutations, NULL, "strata", rep(TRUE, n))
  design$matrix_given <- !is.null(design$matrix)
  design
}

species_select <- function(formula, data, scope, pin = 0.05, permutations = 499, seed = 1,
                           transform = c("none", "hellinger", "chord"), scale = FALSE, threads = NULL, ...) {
  refuse_others(..., what = "species_select")
  call <- match.call()
  call[[1]] <- as.name("species_select")
  transform <- match.arg(transform)
  if (!is.logical(scale) || length(scale) != 1 || is.na(scale))
    stop("scale: expected TRUE or FALSE", call. = FALSE)
  if (!is.numeric(pin) || length(pin) != 1 || is.na(pin) || pin <= 0 || pin > 1)
    stop("pin: expected a p value above 0 and at most 1", call. = FALSE)
  if (!is.data.frame(data))
    stop("data: expected a data frame of the explanatory variables", call. = FALSE)
  environment <- environment(formula)
  species <- eval(formula[[2]], data, environment)
  y <- numeric_table(species, "species")
  # The model to start from holds the conditions alone, Y ~ 1 or
  # Y ~ Condition(...); the candidates are the scope's terms.
  all <- stats::terms(formula, specials = "Condition", data = data)
  special <- attr(all, "specials")$Condition
  labels <- attr(all, "term.labels")
  condition_labels <- if (is.null(special)) character() else
    labels[colSums(attr(all, "factors")[special, , drop = FALSE]) > 0]
  if (length(setdiff(labels, condition_labels)) > 0)
    stop("formula: the model to start from is Y ~ 1 or Y ~ Condition(...); give the candidates in scope",
         call. = FALSE)
  conditions <- NULL
  if (length(condition_labels) > 0) {
    inside <- lapply(as.list(attr(all, "variables"))[-1][special], function(v) v[[2]])
    conditions <- stats::terms(stats::as.formula(call("~", Reduce(function(a, b) call("+", a, b), inside)),
                                                 env = environment), data = data)
  }
  if (missing(scope)) {
    scope <- stats::terms(~ ., data = data[, setdiff(names(data), all.vars(conditions %||% ~ 0)), drop = FALSE])
  } else if (is.character(scope)) {
    if (length(scope) == 0 || anyNA(scope))
      stop("scope: expected a formula such as ~ A1 + Management, or term names", call. = FALSE)
    scope <- stats::terms(stats::reformulate(scope, env = environment), data = data)
  } else if (inherits(scope, "formula")) {
    scope <- stats::delete.response(stats::terms(scope, data = data))
  } else {
    stop("scope: expected a formula such as ~ A1 + Management, or term names", call. = FALSE)
  }
  candidates <- attr(scope, "term.labels")
  if (length(candidates) == 0)
    stop("scope: no candidate term", call. = FALSE)
  frame <- stats::model.frame(scope, data = data, na.action = NULL)
  condition_frame <- if (is.null(conditions)) NULL else stats::model.frame(conditions, data = data, na.action = NULL)
  if (nrow(frame) != nrow(y))
    stop(sprintf("species has %d sites, data has %d", nrow(y), nrow(frame)), call. = FALSE)
  no_missing(frame, "data")
  if (!is.null(condition_frame)) no_missing(condition_frame, "data")
  check_site_names(set_row_names(species), set_row_names(data), "data")
  input <- model_input(c(if (!is.null(conditions)) list(conditions), list(scope)),
                       c(if (!is.null(conditions)) list(condition_frame), list(frame)))
  n_conditions <- if (is.null(conditions)) 0L else ncol(input$designs[[1]]$x)
  condition_terms <- seq_along(input$labels) <= length(condition_labels)
  steps <- analysis_permutations(permutations, nrow(y))
  if (steps$count < 1)
    stop("permutations: each step's test needs at least 1 permutation", call. = FALSE)
  if (!is.null(steps$restrictions) || !identical(steps$description, "Permutation: free\n"))
    stop("permutations: the steps' tests permute freely; how() designs are not supported here", call. = FALSE)
  result <- cpp_species_select(y, unname(input$x), colnames(input$x), input$assign, input$labels, input$levels,
                               input$codes, n_conditions, condition_terms,
                               match(transform, c("none", "hellinger", "chord")) - 1L, scale,
                               as.character(candidates), as.numeric(pin), as.integer(steps$count), steps$matrix,
                               NULL, seed_as_text(seed), thread_count(threads))
  for (note in result$notes)
    warning(note, call. = FALSE)
  as_frame <- function(s) data.frame(term = s$term, adjusted_r_squared = s$adjusted_r_squared, df = s$df,
                                     F = s$F, p = s$p, stringsAsFactors = FALSE)
  selection <- list(steps = as_frame(result$steps), stop = result$stop,
                    stopped_at = if (!is.null(result$stopped_at)) as_frame(result$stopped_at),
                    global_adjusted_r_squared = result$global_adjusted_r_squared, pin = pin,
                    permutations = result$permutations, call = call)
  chosen <- result$chosen
  if (length(chosen) == 0) {
    warning("no candidate was added; the result holds the selection alone", call. = FALSE)
    return(structure(list(selection = selection, call = call), class = "species_selection"))
  }
  final <- stats::reformulate(c(condition_labels, chosen), response = formula[[2]], env = environment)
  fit <- species_rda(final, data = data, transform = transform, scale = scale, threads = threads)
  fit$call <- as.call(list(as.name("species_rda"), formula = final, data = call$data))
  fit$selection <- selection
  fit
}

print_selection <- function(selection, digits) {
  cat("\nForward selection by adjusted R squared (pin ", format(selection$pin), ", ", selection$permutations,
      " permutations a step):\n", sep = "")
  steps <- selection$steps
  if (nrow(steps) > 0) {
    shown <- data.frame(R2.adj = steps$adjusted_r_squared, Df = steps$df, F = steps$F, `Pr(>F)` = steps$p,
                        check.names = FALSE, row.names = paste("+", steps$term))
    print(shown, digits = digits)
  } else {
    cat("no term added\n")
  }
  reasons <- c(scope = "the next term would pass the adjusted R squared of every candidate",
               p = "the next term's p exceeds pin", `no gain` = "no term raises the adjusted R squared",
               `all added` = "every candidate is in")
  cat("Stopped: ", reasons[[selection$stop]] %||% selection$stop,
      if (!is.null(selection$stopped_at)) sprintf(" (%s)", selection$stopped_at$term), "\n", sep = "")
  cat("Adjusted R squared of every candidate:", format(selection$global_adjusted_r_squared, digits = digits), "\n")
}

print.species_selection <- function(x, digits = max(3, getOption("digits") - 3), ...) {
  refuse_extra("print", ...)
  cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  print_selection(x$selection, digits)
  invisible(x)
}

species_varpart <- function(Y, X1, X2, X3 = NULL, X4 = NULL, data = NULL,
                            transform = c("none", "hellinger", "chord"), scale = FALSE, permutations = 0, seed = 1,
                            threads = NULL, ...) {
  refuse_others(..., what = "species_varpart")
  call <- match.call()
  call[[1]] <- as.name("species_varpart")
  transform <- match.arg(transform)
  if (!is.logical(scale) || length(scale) != 1 || is.na(scale))
    stop("scale: expected TRUE or FALSE", call. = FALSE)
  if (inherits(Y, "dist"))
    stop("Y: a partition of distances is not supported; give the species table", call. = FALSE)
  y <- numeric_table(Y, "Y")
  given <- list(X1 = X1, X2 = X2, X3 = X3, X4 = X4)
  texts <- vapply(c("X1", "X2", "X3", "X4"), function(a) paste(deparse(call[[a]] %||% quote(NULL)), collapse = " "),
                  "")
  kept <- !vapply(given, is.null, TRUE)
  if (!all(kept[seq_len(sum(kept))]))
    stop("X3, X4: give the groups in order; X4 only with X3", call. = FALSE)
  given <- given[kept]
  texts <- texts[kept]
  parts <- list()
  frames <- list()
  for (g in seq_along(given)) {
    what <- names(given)[g]
    x <- given[[g]]
    if (inherits(x, "formula")) {
      if (length(x) != 2)
        stop(sprintf("%s: expected a one-sided formula such as ~ A1 + Moisture", what), call. = FALSE)
      rhs <- stats::terms(x, data = data)
      frame <- stats::model.frame(rhs, data = data, na.action = NULL)
    } else {
      if (is.matrix(x)) x <- as.data.frame(x)
      if (!is.data.frame(x))
        stop(sprintf("%s: expected a data frame, a matrix or a one-sided formula", what), call. = FALSE)
      rhs <- stats::terms(~ ., data = x)
      frame <- stats::model.frame(rhs, data = x, na.action = NULL)
    }
    if (nrow(frame) != nrow(y))
      stop(sprintf("Y has %d sites, %s has %d", nrow(y), what, nrow(frame)), call. = FALSE)
    no_missing(frame, what)
    parts[[g]] <- rhs
    frames[[g]] <- frame
  }
  input <- model_input(parts, frames)
  twice <- input$labels[duplicated(input$labels)]
  if (length(twice) > 0) {
    in_groups <- which(vapply(parts, function(p) twice[1] %in% attr(p, "term.labels"), TRUE))
    stop(sprintf("\"%s\" is in group %d and in group %d; a variable is in one group", twice[1], in_groups[1],
                 in_groups[2]), call. = FALSE)
  }
  sizes <- vapply(input$designs, function(d) length(d$labels), 0)
  ends <- cumsum(sizes)
  groups <- Map(function(from, to) as.integer(seq(from, to)), ends - sizes + 1, ends)
  test <- analysis_permutations(permutations, nrow(y))
  if (!is.null(test$restrictions) || !identical(test$description, "Permutation: free\n"))
    stop("permutations: the fractions' tests permute freely; how() designs are not supported here", call. = FALSE)
  result <- cpp_species_varpart(y, unname(input$x), colnames(input$x), input$assign, input$labels, input$levels,
                                input$codes, match(transform, c("none", "hellinger", "chord")) - 1L, scale, groups,
                                paste0("X", seq_along(given)), as.integer(test$count), test$matrix, NULL,
                                seed_as_text(seed), thread_count(threads))
  for (note in result$notes)
    warning(note, call. = FALSE)
  table_of <- function(rows) {
    names <- ifelse(nzchar(rows$label), paste(rows$name, "=", rows$label), rows$name)
    out <- data.frame(Df = rows$df, R.square = rows$r_squared, Adj.R.square = rows$adjusted_r_squared,
                      Testable = rows$testable, row.names = names)
    # vegan's names: of two groups' tables R.squared and Adj.R.squared.
    if (length(given) == 2)
      names(out)[2:3] <- c("R.squared", "Adj.R.squared")
    if (test$count > 0) {
      out$F <- rows$F
      out$`Pr(>F)` <- rows$p
    }
    out
  }
  # The fractions of a group given others: given one group (vegan's
  # contr1) and, of four groups, given two (contr2).
  controlling <- if (length(given) >= 3) table_of(result$controlling)
  given_two <- grepl("\\|.*\\+", rownames(controlling %||% data.frame()))
  part <- list(fract = table_of(result$fractions), indfract = table_of(result$individual),
               contr1 = if (!is.null(controlling)) controlling[!given_two, , drop = FALSE],
               contr2 = if (any(given_two)) controlling[given_two, , drop = FALSE], SS.Y = result$total_ss,
               total.variance = result$total_variance, nsets = length(given), n = as.integer(result$sites),
               permutations = result$permutations)
  structure(list(part = part, transform = transform, scale = scale, call = call, tables = unname(texts)),
            class = "species_varpart")
}

print.species_varpart <- function(x, digits = 5, ...) {
  refuse_extra("print", ...)
  cat("\nPartition of variance in RDA \n\n")
  cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  if (x$transform != "none")
    cat("Species transformation: ", x$transform, "\n")
  else
    cat("\n")
  if (isTRUE(x$scale))
    cat("Species scaled to unit variance\n")
  cat("Explanatory tables:\n")
  cat(paste0("X", seq_along(x$tables), ":  ", x$tables, collapse = "\n"), "\n\n")
  p <- x$part
  cat("No. of explanatory tables:", p$nsets, "\n")
  cat("Total variation (SS):", format(p$SS.Y, digits = digits), "\n")
  cat("            Variance:", format(p$total.variance, digits = digits), "\n")
  cat("No. of observations:", p$n, "\n")
  cat("\nPartition table:\n")
  tested <- p$permutations > 0
  blank <- function(title) {
    row <- p$fract[1, , drop = FALSE]
    row[1, ] <- NA
    rownames(row) <- title
    row
  }
  shown <- rbind(p$fract, blank("Individual fractions"), p$indfract,
                 if (!is.null(p$contr2)) rbind(blank("Controlling 2 tables X"), p$contr2),
                 if (!is.null(p$contr1)) rbind(blank("Controlling 1 table X"), p$contr1))
  numbers <- function(v) ifelse(is.na(v), "", formatC(round(v, digits), digits = digits, format = "f"))
  out <- data.frame(Df = ifelse(is.na(shown$Df), "", format(shown$Df)), R = numbers(shown[[2]]),
                    Adjusted = numbers(shown[[3]]),
                    Testable = ifelse(is.na(shown$Testable), "", format(shown$Testable)),
                    check.names = FALSE, row.names = rownames(shown))
  names(out)[2:3] <- names(shown)[2:3]
  if (tested) {
    out$F <- ifelse(is.na(shown$F), "", format(round(shown$F, 4)))
    out$`Pr(>F)` <- ifelse(is.na(shown$`Pr(>F)`), "", format(shown$`Pr(>F)`))
  }
  print(out, right = TRUE)
  cat("---\n")
  if (tested)
    cat("The testable individual fractions tested by", p$permutations, "permutations\n")
  else
    cat("Use function", sQuote("rda"), "to test significance of fractions of interest\n")
  invisible(x)
}

# The shapes of the diagram: two or three circles, four ellipses; each as
# centre, semi-axes and angle (degrees).
venn_shapes <- function(groups) {
  switch(as.character(groups),
         `2` = data.frame(x = c(-0.5, 0.5), y = 0, a = 1, b = 1, angle = 0),
         `3` = data.frame(x = c(-0.5, 0.5, 0), y = c(0.35, 0.35, -0.5), a = 1, b = 1, angle = 0),
         `4` = data.frame(x = c(-0.3, -0.3, 0.3, 0.3), y = c(-0.6, 0.3, 0.3, -0.6), a = 1.8, b = 0.7,
                          angle = c(45, 45, -45, -45)))
}

inside_shape <- function(shape, x, y) {
  t <- shape$angle * pi / 180
  dx <- x - shape$x
  dy <- y - shape$y
  u <- dx * cos(t) + dy * sin(t)
  v <- -dx * sin(t) + dy * cos(t)
  (u / shape$a)^2 + (v / shape$b)^2 <= 1
}

# The Venn diagram of the partition, as vegan's plot() of a varpart draws
# it: a shape for each group, its name beside it, each region's adjusted
# R squared at the region's centre and the residual's below. The regions
# are found from the fractions' names: a group's own row lists the
# letters of every region inside it. It returns, invisibly, the shapes
# and where each fraction was written.
plot.species_varpart <- function(x, digits = 2, Xnames = paste0("X", seq_len(x$part$nsets)), cutoff = 0, ...) {
  refuse_extra("plot", ...)
  groups <- x$part$nsets
  if (!is.character(Xnames) || length(Xnames) != groups)
    stop(sprintf("Xnames: expected %d names, one a group", groups), call. = FALSE)
  shapes <- venn_shapes(groups)
  # "[a+d+f+g] = X1", or with four groups "[aeghklno] = X1".
  letters_of <- function(row) setdiff(strsplit(sub("^\\[([^]]*)\\].*$", "\\1", row), "")[[1]], "+")
  own <- lapply(rownames(x$part$fract)[seq_len(groups)], letters_of)
  individual <- x$part$indfract
  region_letters <- vapply(rownames(individual), function(r) letters_of(r)[1], "")
  residual <- nrow(individual)
  grid <- expand.grid(x = seq(-2.6, 2.6, length.out = 261), y = seq(-2.6, 2.6, length.out = 261))
  inside <- vapply(seq_len(groups), function(g) inside_shape(shapes[g, ], grid$x, grid$y), logical(nrow(grid)))
  pattern <- as.vector(inside %*% 2^(seq_len(groups) - 1))
  places <- data.frame(letter = region_letters[-residual], x = NA_real_, y = NA_real_,
                       value = individual[[3]][-residual])
  for (i in seq_len(nrow(places))) {
    member <- vapply(own, function(l) places$letter[i] %in% l, TRUE)
    # The region's point nearest its centre of mass, which a crescent
    # does not itself hold.
    here <- which(pattern == sum(2^(which(member) - 1)))
    near <- here[which.min((grid$x[here] - mean(grid$x[here]))^2 + (grid$y[here] - mean(grid$y[here]))^2)]
    places$x[i] <- grid$x[near]
    places$y[i] <- grid$y[near]
  }
  graphics::plot.new()
  graphics::plot.window(xlim = c(-2.6, 2.6), ylim = c(-2.8, 2.4), asp = 1)
  angles <- seq(0, 2 * pi, length.out = 181)
  for (g in seq_len(groups)) {
    s <- shapes[g, ]
    t <- s$angle * pi / 180
    u <- s$a * cos(angles)
    v <- s$b * sin(angles)
    graphics::polygon(s$x + u * cos(t) - v * sin(t), s$y + u * sin(t) + v * cos(t))
    # The name beyond the shape's point farthest from the diagram's middle.
    px <- s$x + u * cos(t) - v * sin(t)
    py <- s$y + u * sin(t) + v * cos(t)
    far <- which.max((px - mean(shapes$x))^2 + (py - mean(shapes$y))^2)
    out <- c(px[far] - mean(shapes$x), py[far] - mean(shapes$y))
    out <- out / sqrt(sum(out^2))
    graphics::text(px[far] + 0.2 * out[1], py[far] + 0.2 * out[2], Xnames[g])
  }
  shown <- ifelse(places$value < cutoff, "", format(round(places$value, digits), nsmall = digits))
  graphics::text(places$x, places$y, shown)
  graphics::text(0, -2.6, paste("Residuals =", format(round(individual[[3]][residual], digits),
                                                      nsmall = digits)))
  invisible(list(shapes = shapes, fractions = places))
}
