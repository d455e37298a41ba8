// The page script of the placeholder: marks the page as loaded for the shell's checks.
document.documentElement.dataset.zelqo = 'ready';
