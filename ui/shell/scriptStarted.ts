// The first module the main script runs (main.tsx imports it first): the start-up's clock in the page.
import { startupMark } from '../components/startupMarks';

startupMark('script started');
