// Every test file: the shared build machine runs many suites at once, so a view may take longer
// than testing-library's one second to show what a test waits for.
import { configure } from '@testing-library/react';

configure({ asyncUtilTimeout: 10000 });
