import './shell/scriptStarted';
import './shell/earlyReads';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles.css';
import { AppShell } from './shell/AppShell';
import { startupMark } from './components/startupMarks';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppShell />
  </StrictMode>,
);
startupMark('script run');
